// Forms as HTML has them and domino has not: a control's value and
// checkedness apart from its attributes (so that reset restores them),
// form.elements, submission (a submit button's click, requestSubmit(),
// Enter in a field, submit()), reset, constraint validation with
// Chromium's messages, labels that activate their control, text selection,
// FormData and the click activation behaviour of buttons, checkboxes,
// radio buttons, labels and links.

const kListed = new Set(['BUTTON', 'FIELDSET', 'INPUT', 'OBJECT', 'OUTPUT', 'SELECT', 'TEXTAREA']);
const kLabelable = new Set(['BUTTON', 'INPUT', 'METER', 'OUTPUT', 'PROGRESS', 'SELECT', 'TEXTAREA']);
const kSelectionTypes = new Set(['text', 'search', 'url', 'tel', 'password']);
// Input types whose field blocks implicit submission (HTML's list).
const kBlocksImplicitSubmission = new Set([
  'text', 'search', 'url', 'tel', 'email', 'password', 'date', 'month', 'week', 'time',
  'datetime-local', 'number',
]);
const kNoValueMode = new Set(['checkbox', 'radio', 'file', 'submit', 'image', 'reset', 'button', 'hidden']);
const kEmail = /^[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?(?:\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*$/;

const state = new WeakMap();  // control -> { value, dirty, checked, dirtyChecked, custom, selection }

function stateOf(element) {
  let s = state.get(element);
  if (!s) {
    s = { value: null, dirty: false, checked: null, selected: null, custom: '', userEdited: false, start: null, end: null,
      direction: 'forward' };
    state.set(element, s);
  }
  return s;
}

// A document installs them the first time it needs them (page_dom.js), from
// a bundle of their own (on_demand_forms.js): `bytesOf` (blobs.js) and
// `DOMException` (web_globals.js) are the document's.
export function installForms(global, defineValue, document, impl, host, classes, { bytesOf, DOMException }) {
  const { HTMLInputElement, HTMLTextAreaElement, HTMLSelectElement, HTMLButtonElement,
    HTMLFormElement, HTMLLabelElement, HTMLFieldSetElement, HTMLOutputElement, Event, MouseEvent } = impl;
  const fire = (target, type, init = {}) => target._dispatchEvent(new Event(type, init), true);

  const typeOf = (element) => element.type;
  const isSubmitButton = (element) =>
    (element.tagName === 'BUTTON' && element.type === 'submit') ||
    (element.tagName === 'INPUT' && (element.type === 'submit' || element.type === 'image'));
  const isDisabled = (element) => {
    if (element.hasAttribute('disabled')) return true;
    for (let node = element.parentNode; node && node.nodeType === 1; node = node.parentNode) {
      if (node.tagName === 'FIELDSET' && node.hasAttribute('disabled')) {
        const legend = Array.from(node.children).find((c) => c.tagName === 'LEGEND');
        if (!legend || !legend.contains(element)) return true;
      }
    }
    return false;
  };
  // The elements of the tree that `node` is in (its document, the shadow
  // root it is in, or the top of a detached subtree) that match `selector`,
  // in tree order: a form, its controls and their labels are found there.
  const treeQuery = (node, selector) => {
    const root = node.getRootNode();
    const found = Array.from(root.querySelectorAll(selector));
    return root.nodeType === 1 && root.matches(selector) ? [root, ...found] : found;
  };
  const byIdInTree = (node, id) => {
    const root = node.getRootNode();
    if (root.nodeType !== 1) return root.getElementById(id);
    return id === '' ? null : treeQuery(node, '[id]').find((e) => e.id === id) ?? null;
  };
  const formOf = (element) => {
    const id = element.getAttribute('form');
    if (id !== null && element.isConnected) {
      const owner = byIdInTree(element, id);
      return owner && owner.tagName === 'FORM' ? owner : null;
    }
    for (let node = element.parentNode; node; node = node.parentNode) {
      if (node.tagName === 'FORM') return node;
    }
    return null;
  };
  const controlsOf = (form) => treeQuery(form, 'button, fieldset, input, object, output, select, textarea')
    .filter((e) => kListed.has(e.tagName) && !(e.tagName === 'INPUT' && e.type === 'image') && formOf(e) === form);

  // --- Values and checkedness. ---
  const sanitize = (element, value) => {
    const type = typeOf(element);
    if (type === 'number') return value !== '' && !/^-?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/.test(value) ? '' : value;
    if (['text', 'search', 'tel', 'password'].includes(type)) return value.replace(/[\r\n]/g, '');
    if (type === 'url' || type === 'email') return value.replace(/[\r\n]/g, '').trim();
    return value;
  };
  const inputValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value');
  Object.defineProperties(HTMLInputElement.prototype, {
    value: {
      get() {
        const type = typeOf(this);
        if (kNoValueMode.has(type)) {
          const attribute = this.getAttribute('value');
          return attribute ?? (type === 'checkbox' || type === 'radio' ? 'on' : '');
        }
        const s = stateOf(this);
        return s.dirty ? s.value : sanitize(this, this.getAttribute('value') ?? '');
      },
      set(value) {
        const text = value === null ? '' : String(value);
        if (kNoValueMode.has(typeOf(this))) {
          inputValue.set.call(this, text);
          return;
        }
        const s = stateOf(this);
        const old = s.dirty ? s.value : null;
        s.value = sanitize(this, text);
        s.dirty = true;
        s.userEdited = false;
        if (old !== s.value) s.start = s.end = s.value.length;
      },
      enumerable: true,
      configurable: true,
    },
    defaultValue: {
      get() {
        return this.getAttribute('value') ?? '';
      },
      set(value) {
        this.setAttribute('value', String(value));
      },
      enumerable: true,
      configurable: true,
    },
    checked: {
      get() {
        const s = stateOf(this);
        return s.checked ?? this.hasAttribute('checked');
      },
      set(value) {
        const checked = Boolean(value);
        stateOf(this).checked = checked;
        if (checked && typeOf(this) === 'radio') uncheckGroup(this);
      },
      enumerable: true,
      configurable: true,
    },
    valueAsNumber: {
      get() {
        const type = typeOf(this);
        if (type !== 'number' && type !== 'range') return NaN;
        return this.value === '' ? NaN : Number(this.value);
      },
      set(number) {
        this.value = Number.isFinite(number) ? String(number) : '';
      },
      configurable: true,
    },
    form: {
      get() {
        return formOf(this);
      },
      configurable: true,
    },
    // Sets the value as typing does: a user edit (for tooLong, tooShort).
    _typeValue: {
      value(value) {
        this.value = value;
        stateOf(this).userEdited = true;
      },
    },
  });
  const uncheckGroup = (radio) => {
    const name = radio.getAttribute('name');
    if (!name) return;
    const form = formOf(radio);
    for (const other of form ? Array.from(form.querySelectorAll('input')) : treeQuery(radio, 'input')) {
      if (other !== radio && other.type === 'radio' && other.getAttribute('name') === name && formOf(other) === form) {
        stateOf(other).checked = false;
      }
    }
  };
  Object.defineProperties(HTMLTextAreaElement.prototype, {
    value: {
      get() {
        const s = stateOf(this);
        return s.dirty ? s.value : this.textContent;
      },
      set(value) {
        const s = stateOf(this);
        s.value = value === null ? '' : String(value).replace(/\r\n?/g, '\n');
        s.dirty = true;
        s.userEdited = false;
        s.start = s.end = s.value.length;
      },
      enumerable: true,
      configurable: true,
    },
    defaultValue: {
      get() {
        return this.textContent;
      },
      set(value) {
        this.textContent = String(value);
      },
      enumerable: true,
      configurable: true,
    },
    textLength: {
      get() {
        return this.value.length;
      },
      configurable: true,
    },
    form: {
      get() {
        return formOf(this);
      },
      configurable: true,
    },
  });
  for (const prototype of [HTMLSelectElement.prototype, HTMLButtonElement.prototype, HTMLFieldSetElement.prototype,
    HTMLOutputElement.prototype]) {
    Object.defineProperty(prototype, 'form', {
      get() {
        return formOf(this);
      },
      configurable: true,
    });
  }

  // --- Select elements: the selectedness of options, apart from their
  // attribute. ---
  const { HTMLOptionElement } = impl;
  const selectOf = (option) => {
    for (let node = option.parentNode; node && node.nodeType === 1; node = node.parentNode) {
      if (node.tagName === 'SELECT') return node;
    }
    return null;
  };
  const optionsOf = (select) => Array.from(select.getElementsByTagName('option'));
  // The selected option of a single select: the last one marked selected,
  // else the first that is not disabled (HTML's selectedness setting
  // algorithm for a drop-down box).
  const selectedOption = (select) => {
    const options = optionsOf(select);
    const marked = options.filter((o) => stateOf(o).selected ?? o.hasAttribute('selected'));
    if (marked.length > 0) return marked[marked.length - 1];
    return options.find((o) => !o.disabled) ?? null;
  };
  const isSelected = (option) => {
    const select = selectOf(option);
    if (select && !select.multiple) return selectedOption(select) === option;
    return stateOf(option).selected ?? option.hasAttribute('selected');
  };
  const select = (option, selected) => {
    const owner = selectOf(option);
    if (selected && owner && !owner.multiple) {
      for (const other of optionsOf(owner)) stateOf(other).selected = false;
    }
    stateOf(option).selected = selected;
  };
  Object.defineProperties(HTMLOptionElement.prototype, {
    selected: {
      get() {
        return isSelected(this);
      },
      set(value) {
        select(this, Boolean(value));
      },
      enumerable: true,
      configurable: true,
    },
    defaultSelected: {
      get() {
        return this.hasAttribute('selected');
      },
      set(value) {
        if (value) this.setAttribute('selected', '');
        else this.removeAttribute('selected');
      },
      configurable: true,
    },
    disabled: {
      get() {
        return this.hasAttribute('disabled');
      },
      set(value) {
        if (value) this.setAttribute('disabled', '');
        else this.removeAttribute('disabled');
      },
      configurable: true,
    },
    index: {
      get() {
        const owner = selectOf(this);
        return owner ? optionsOf(owner).indexOf(this) : 0;
      },
      configurable: true,
    },
  });
  Object.defineProperties(HTMLSelectElement.prototype, {
    type: {
      get() {
        return this.multiple ? 'select-multiple' : 'select-one';
      },
      configurable: true,
    },
    length: {
      get() {
        return optionsOf(this).length;
      },
      configurable: true,
    },
    selectedIndex: {
      get() {
        return optionsOf(this).findIndex((o) => o.selected);
      },
      set(index) {
        const options = optionsOf(this);
        for (const option of options) stateOf(option).selected = false;
        if (options[index]) stateOf(options[index]).selected = true;
      },
      configurable: true,
    },
    selectedOptions: {
      get() {
        return optionsOf(this).filter((o) => o.selected);
      },
      configurable: true,
    },
    value: {
      get() {
        const option = optionsOf(this).find((o) => o.selected);
        return option ? option.value : '';
      },
      set(value) {
        const text = String(value);
        let found = false;
        for (const option of optionsOf(this)) {
          const match = !found && option.value === text;
          stateOf(option).selected = match;
          found = found || match;
        }
      },
      configurable: true,
    },
    item: {
      value: function item(index) {
        return optionsOf(this)[index] ?? null;
      },
      writable: true,
      configurable: true,
    },
  });

  // --- Selection of text controls. ---
  const supportsSelection = (element) => element.tagName === 'TEXTAREA' || kSelectionTypes.has(typeOf(element));
  const selectionError = (element, what) => new DOMException(
    `Failed to ${what} on 'HTMLInputElement': The input element's type ('${typeOf(element)}') does not support selection.`,
    'InvalidStateError');
  const clampSelection = (element) => {
    const s = stateOf(element);
    const length = element.value.length;
    if (s.start === null) s.start = s.end = length;
    s.start = Math.min(s.start, length);
    s.end = Math.min(s.end, length);
    return s;
  };
  const selectionMethods = {
    setSelectionRange(start, end, direction = 'none') {
      if (!supportsSelection(this)) throw selectionError(this, "execute 'setSelectionRange'");
      const length = this.value.length;
      const s = stateOf(this);
      s.end = Math.min(end >>> 0, length);
      s.start = Math.min(start >>> 0, s.end);
      // Blink reports "none" as "forward", except on macOS.
      s.direction = direction === 'backward' ? 'backward' : 'forward';
      fire(this, 'select', { bubbles: true });
    },
    select() {
      if (!supportsSelection(this) && this.tagName === 'INPUT') return;
      const s = stateOf(this);
      s.start = 0;
      s.end = this.value.length;
      fire(this, 'select', { bubbles: true });
    },
    setRangeText(replacement, start, end, mode = 'preserve') {
      if (!supportsSelection(this)) throw selectionError(this, "execute 'setRangeText'");
      const s = clampSelection(this);
      const from = start === undefined ? s.start : Math.min(start >>> 0, this.value.length);
      const to = end === undefined ? s.end : Math.min(end >>> 0, this.value.length);
      const text = String(replacement);
      const value = this.value;
      this.value = value.slice(0, from) + text + value.slice(to);
      const t = stateOf(this);
      if (mode === 'select') {
        t.start = from;
        t.end = from + text.length;
      } else if (mode === 'start') {
        t.start = t.end = from;
      } else if (mode === 'end') {
        t.start = t.end = from + text.length;
      } else {
        t.start = from;
        t.end = from;
      }
    },
  };
  const selectionProperty = (key) => ({
    get() {
      if (!supportsSelection(this)) return null;
      return clampSelection(this)[key];
    },
    set(value) {
      if (!supportsSelection(this)) throw selectionError(this, `set the '${key === 'start' ? 'selectionStart' : key === 'end' ? 'selectionEnd' : 'selectionDirection'}' property`);
      const s = clampSelection(this);
      if (key === 'direction') {
        s.direction = value === 'backward' ? 'backward' : 'forward';
      } else {
        s[key] = Math.min(value >>> 0, this.value.length);
        if (s.end < s.start) {
          if (key === 'start') s.end = s.start;
          else s.start = s.end;
        }
      }
    },
    enumerable: true,
    configurable: true,
  });
  for (const prototype of [HTMLInputElement.prototype, HTMLTextAreaElement.prototype]) {
    for (const [name, value] of Object.entries(selectionMethods)) {
      Object.defineProperty(prototype, name, { value, writable: true, configurable: true });
    }
    Object.defineProperties(prototype, {
      selectionStart: selectionProperty('start'),
      selectionEnd: selectionProperty('end'),
      selectionDirection: selectionProperty('direction'),
    });
  }

  // --- Constraint validation. ---
  const willValidate = (element) => {
    if (!kListed.has(element.tagName) || element.tagName === 'FIELDSET' || element.tagName === 'OUTPUT' ||
        element.tagName === 'OBJECT' || isDisabled(element) || element.closest('datalist')) {
      return false;
    }
    if (element.tagName === 'BUTTON') return element.type === 'submit';
    if (element.tagName === 'INPUT') {
      const type = typeOf(element);
      if (type === 'hidden' || type === 'reset' || type === 'button') return false;
      if (element.hasAttribute('readonly') && !kNoValueMode.has(type)) return false;
    }
    return true;
  };
  const numberAttribute = (element, name) => {
    const text = element.getAttribute(name);
    return text === null || text.trim() === '' || Number.isNaN(Number(text)) ? null : Number(text);
  };
  const lengthAttribute = (element, name) => {
    const text = element.getAttribute(name);
    return text !== null && /^\s*\d+\s*$/.test(text) ? Number(text) : null;
  };
  const formatNumber = (n) => String(n);
  // [flag, Chromium's message] of the element's first failed constraint,
  // and all flags.
  function validate(element) {
    const flags = {
      valueMissing: false, typeMismatch: false, patternMismatch: false, tooLong: false, tooShort: false,
      rangeUnderflow: false, rangeOverflow: false, stepMismatch: false, badInput: false, customError: false,
    };
    let message = '';
    const fail = (flag, text) => {
      flags[flag] = true;
      if (message === '') message = text;
    };
    if (!willValidate(element)) return { flags, message: '' };
    const s = stateOf(element);
    const tag = element.tagName;
    const type = tag === 'INPUT' ? typeOf(element) : tag.toLowerCase();
    const value = tag === 'SELECT' ? element.value : tag === 'BUTTON' ? '' : element.value;
    const required = element.hasAttribute('required');
    if (required) {
      if (type === 'checkbox' && !element.checked) {
        fail('valueMissing', 'Please check this box if you want to proceed.');
      } else if (type === 'radio') {
        const name = element.getAttribute('name');
        const form = formOf(element);
        const group = name ? (form ? Array.from(form.querySelectorAll('input')) : treeQuery(element, 'input'))
          .filter((o) => o.type === 'radio' && o.getAttribute('name') === name && formOf(o) === form) : [element];
        if (!group.some((o) => o.checked)) fail('valueMissing', 'Please select one of these options.');
      } else if (tag === 'SELECT' && value === '') {
        fail('valueMissing', 'Please select an item in the list.');
      } else if (type === 'file') {
        fail('valueMissing', 'Please select a file.');
      } else if (!kNoValueMode.has(type) && tag !== 'SELECT' && tag !== 'BUTTON' && value === '') {
        fail('valueMissing', 'Please fill out this field.');
      }
    }
    if (value !== '' && (tag === 'INPUT' || tag === 'TEXTAREA')) {
      if (type === 'email') {
        const addresses = element.hasAttribute('multiple') ? value.split(',').map((a) => a.trim()) : [value];
        for (const address of addresses) {
          if (kEmail.test(address)) continue;
          const at = address.indexOf('@');
          if (at < 0) fail('typeMismatch', `Please include an '@' in the email address. '${address}' is missing an '@'.`);
          else if (at === 0) fail('typeMismatch', `Please enter a part followed by '@'. '${address}' is incomplete.`);
          else if (at === address.length - 1) fail('typeMismatch', `Please enter a part following '@'. '${address}' is incomplete.`);
          else fail('typeMismatch', 'Please enter an email address.');
          break;
        }
      } else if (type === 'url') {
        if (!/^[a-zA-Z][a-zA-Z0-9+.-]*:\S*$/.test(value)) fail('typeMismatch', 'Please enter a URL.');
      }
      const pattern = element.getAttribute('pattern');
      if (pattern !== null && tag === 'INPUT' && !kNoValueMode.has(type)) {
        let regexp = null;
        try {
          regexp = new RegExp(`^(?:${pattern})$`, 'v');
        } catch (ignored) {
          try {
            regexp = new RegExp(`^(?:${pattern})$`, 'u');
          } catch (alsoIgnored) {
            regexp = null;
          }
        }
        if (regexp && !regexp.test(value)) fail('patternMismatch', 'Please match the requested format.');
      }
      const max = lengthAttribute(element, 'maxlength');
      const min = lengthAttribute(element, 'minlength');
      if (s.userEdited && max !== null && value.length > max) {
        fail('tooLong', `Please shorten this text to ${max} characters or less (you are currently using ${value.length} characters).`);
      }
      if (s.userEdited && min !== null && value.length < min) {
        fail('tooShort', `Please lengthen this text to ${min} characters or more (you are currently using ${value.length} characters).`);
      }
      if (type === 'number' || type === 'range') {
        const number = Number(value);
        const low = numberAttribute(element, 'min');
        const high = numberAttribute(element, 'max');
        if (low !== null && number < low) fail('rangeUnderflow', `Value must be greater than or equal to ${formatNumber(low)}.`);
        if (high !== null && number > high) fail('rangeOverflow', `Value must be less than or equal to ${formatNumber(high)}.`);
        const stepText = element.getAttribute('step');
        if (stepText === null || lower(stepText) !== 'any') {
          const step = numberAttribute(element, 'step') ?? 1;
          if (step > 0) {
            const base = low ?? 0;
            const steps = (number - base) / step;
            if (Math.abs(steps - Math.round(steps)) > 1e-7) {
              const below = base + Math.floor(steps) * step;
              const above = below + step;
              fail('stepMismatch', `Please enter a valid value. The two nearest valid values are ${formatNumber(below)} and ${formatNumber(above)}.`);
            }
          }
        }
      }
    }
    if (s.custom !== '') fail('customError', s.custom);
    if (flags.customError) message = s.custom;
    return { flags, message };
  }
  const lower = (text) => String(text).toLowerCase();
  class ValidityState {
    constructor(key, element) {
      if (key !== installForms) throw new TypeError("Failed to construct 'ValidityState': Illegal constructor");
      Object.defineProperty(this, '_element', { value: element });
    }
    get valid() {
      return Object.values(validate(this._element).flags).every((flag) => !flag);
    }
  }
  for (const flag of ['valueMissing', 'typeMismatch', 'patternMismatch', 'tooLong', 'tooShort', 'rangeUnderflow',
    'rangeOverflow', 'stepMismatch', 'badInput', 'customError']) {
    Object.defineProperty(ValidityState.prototype, flag, {
      get() {
        return validate(this._element).flags[flag];
      },
      enumerable: true,
      configurable: true,
    });
  }
  defineValue('ValidityState', ValidityState);
  const checkValidity = (element) => {
    const { flags } = validate(element);
    if (Object.values(flags).every((flag) => !flag)) return true;
    fire(element, 'invalid', { cancelable: true });
    return false;
  };
  const validationMethods = {
    checkValidity() {
      return checkValidity(this);
    },
    reportValidity() {
      return checkValidity(this);
    },
    setCustomValidity(message) {
      stateOf(this).custom = String(message);
    },
  };
  const validationProperties = {
    validity: {
      get() {
        return new ValidityState(installForms, this);
      },
      configurable: true,
    },
    validationMessage: {
      get() {
        return validate(this).message;
      },
      configurable: true,
    },
    willValidate: {
      get() {
        return willValidate(this);
      },
      configurable: true,
    },
    labels: {
      get() {
        if (!kLabelable.has(this.tagName) || (this.tagName === 'INPUT' && this.type === 'hidden')) return null;
        return treeQuery(this, 'label').filter((label) => label.control === this);
      },
      configurable: true,
    },
  };
  for (const prototype of [HTMLInputElement.prototype, HTMLTextAreaElement.prototype, HTMLSelectElement.prototype,
    HTMLButtonElement.prototype, HTMLFieldSetElement.prototype, HTMLOutputElement.prototype]) {
    for (const [name, value] of Object.entries(validationMethods)) {
      Object.defineProperty(prototype, name, { value, writable: true, configurable: true });
    }
    Object.defineProperties(prototype, validationProperties);
  }

  // --- Labels. ---
  Object.defineProperties(HTMLLabelElement.prototype, {
    control: {
      get() {
        const id = this.getAttribute('for');
        if (id !== null) {
          const target = byIdInTree(this, id);
          return target && kLabelable.has(target.tagName) && !(target.tagName === 'INPUT' && target.type === 'hidden') ? target : null;
        }
        return Array.from(this.querySelectorAll('button, input, meter, output, progress, select, textarea'))
          .find((e) => !(e.tagName === 'INPUT' && e.type === 'hidden')) ?? null;
      },
      configurable: true,
    },
    form: {
      get() {
        const control = this.control;
        return control ? formOf(control) : null;
      },
      configurable: true,
    },
  });

  // --- The form. ---
  class HTMLFormControlsCollection extends Array {
    item(index) {
      return this[index] ?? null;
    }
    namedItem(name) {
      return this.find((e) => e.id === name || e.getAttribute('name') === name) ?? null;
    }
  }
  const submitting = new WeakSet();
  function submit(form, submitter, fromSubmitMethod) {
    if (submitting.has(form) || !form.isConnected) return;
    if (!fromSubmitMethod) {
      const noValidate = form.hasAttribute('novalidate') || (submitter && submitter.hasAttribute('formnovalidate'));
      if (!noValidate) {
        const invalid = controlsOf(form).filter((control) => !checkValidity(control));
        if (invalid.length > 0) return;
      }
      submitting.add(form);
      let proceed;
      try {
        proceed = form._dispatchEvent(new classes.SubmitEvent('submit', { bubbles: true, cancelable: true, submitter: submitter ?? null }), true);
      } finally {
        submitting.delete(form);
      }
      if (!proceed) return;
    }
    // Navigate to the action, as a GET form does; a page that handles its
    // form itself has cancelled the submit event.
    const attr = (name) => (submitter && submitter.hasAttribute('form' + name) ? submitter.getAttribute('form' + name)
      : form.getAttribute(name));
    const action = attr('action');
    const base = form.baseURI;
    const target = new global.URL(action === null || action === '' ? base : action, base);
    if (lower(attr('method') ?? 'get') === 'dialog') return;
    if (lower(attr('method') ?? 'get') !== 'post') {
      const query = new global.URLSearchParams();
      for (const [name, value] of new FormData(form, submitter ?? undefined)) query.append(name, String(value));
      target.search = query.toString();
    }
    if (target.protocol === 'javascript:') return;
    host.navigate(target.href);
  }
  function reset(form) {
    if (!form._dispatchEvent(new Event('reset', { bubbles: true, cancelable: true }), true)) return;
    for (const control of controlsOf(form)) {
      const s = stateOf(control);
      s.dirty = false;
      s.value = null;
      s.checked = null;
      s.custom = s.custom;  // a custom validity message survives a reset
      s.userEdited = false;
      s.start = s.end = null;
      if (control.tagName === 'SELECT') {
        for (const option of optionsOf(control)) stateOf(option).selected = null;
      }
    }
  }
  // action and formAction reflect their attribute as a URL: resolved
  // against the document's base URL, the document's URL when it is missing
  // or empty, and the text itself when it doesn't parse.
  const urlAttribute = (name) => ({
    get() {
      const value = this.getAttribute(name);
      if (value === null || value === '') return this.ownerDocument.URL;
      try {
        return new global.URL(value, this.baseURI).href;
      } catch (ignored) {
        return value;
      }
    },
    set(value) {
      this.setAttribute(name, String(value));
    },
    enumerable: true,
    configurable: true,
  });
  Object.defineProperty(HTMLFormElement.prototype, 'action', urlAttribute('action'));
  for (const prototype of [HTMLButtonElement.prototype, HTMLInputElement.prototype]) {
    Object.defineProperty(prototype, 'formAction', urlAttribute('formaction'));
  }
  Object.defineProperties(HTMLFormElement.prototype, {
    elements: {
      get() {
        const collection = HTMLFormControlsCollection.from(controlsOf(this));
        return new Proxy(collection, {
          get(target, key, receiver) {
            if (typeof key === 'string' && !(key in target) && !/^\d+$/.test(key)) {
              const named = target.filter((e) => e.id === key || e.getAttribute('name') === key);
              if (named.length > 0) return named.length === 1 ? named[0] : named;
            }
            return Reflect.get(target, key, receiver);
          },
        });
      },
      configurable: true,
    },
    length: {
      get() {
        return controlsOf(this).length;
      },
      configurable: true,
    },
    submit: {
      value: function submitForm() {
        submit(this, null, true);
      },
      writable: true,
      configurable: true,
    },
    requestSubmit: {
      value: function requestSubmit(submitter) {
        if (submitter !== undefined && submitter !== null) {
          if (!isSubmitButton(submitter)) {
            throw new TypeError("Failed to execute 'requestSubmit' on 'HTMLFormElement': The specified element is not a submit button.");
          }
          if (formOf(submitter) !== this) {
            throw new DOMException("Failed to execute 'requestSubmit' on 'HTMLFormElement': The specified element is not owned by this form element.", 'NotFoundError');
          }
        }
        submit(this, submitter ?? null, false);
      },
      writable: true,
      configurable: true,
    },
    reset: {
      value: function resetForm() {
        reset(this);
      },
      writable: true,
      configurable: true,
    },
    checkValidity: {
      value: function checkFormValidity() {
        return controlsOf(this).map((control) => checkValidity(control)).every(Boolean);
      },
      writable: true,
      configurable: true,
    },
    reportValidity: {
      value: function reportFormValidity() {
        return this.checkValidity();
      },
      writable: true,
      configurable: true,
    },
  });

  // --- FormData: the entry list of a form, as HTML constructs it. ---
  // An entry's value: text, or a File for a Blob (named by `filename`, else
  // a File keeps its name and another Blob is "blob").
  const entryValue = (value, filename, count) => {
    if (!bytesOf(value)) return String(value);
    if (value instanceof global.File && count < 3) return value;
    return new global.File([value], count >= 3 ? String(filename) : value instanceof global.File ? value.name : 'blob',
      { type: value.type, lastModified: value instanceof global.File ? value.lastModified : undefined });
  };
  class FormData {
    #entries = [];
    constructor(form, submitter) {
      if (form === undefined) return;
      if (!(form instanceof HTMLFormElement)) {
        throw new TypeError("Failed to construct 'FormData': parameter 1 is not of type 'HTMLFormElement'.");
      }
      if (submitter !== undefined && submitter !== null && !isSubmitButton(submitter)) {
        throw new TypeError("Failed to construct 'FormData': The specified element is not a submit button.");
      }
      for (const control of controlsOf(form)) {
        const name = control.getAttribute('name');
        if (control.closest('datalist') || isDisabled(control) || name === null || name === '') continue;
        const tag = control.tagName;
        if (tag === 'BUTTON' || (tag === 'INPUT' && ['submit', 'image', 'reset', 'button'].includes(control.type))) {
          if (control !== submitter) continue;
        }
        if (tag === 'INPUT' && (control.type === 'checkbox' || control.type === 'radio') && !control.checked) continue;
        if (tag === 'INPUT' && control.type === 'file') continue;
        if (tag === 'OBJECT' || tag === 'FIELDSET' || tag === 'OUTPUT') continue;
        if (tag === 'SELECT') {
          for (const option of optionsOf(control)) {
            if (option.selected && !option.disabled) this.#entries.push([name, option.value]);
          }
          continue;
        }
        this.#entries.push([name, control.value]);
      }
    }
    append(name, value, filename) {
      this.#entries.push([String(name), entryValue(value, filename, arguments.length)]);
    }
    delete(name) {
      this.#entries = this.#entries.filter(([n]) => n !== String(name));
    }
    get(name) {
      return this.#entries.find(([n]) => n === String(name))?.[1] ?? null;
    }
    getAll(name) {
      return this.#entries.filter(([n]) => n === String(name)).map(([, v]) => v);
    }
    has(name) {
      return this.#entries.some(([n]) => n === String(name));
    }
    set(name, value, filename) {
      const key = String(name);
      const entry = entryValue(value, filename, arguments.length);
      const index = this.#entries.findIndex(([n]) => n === key);
      if (index < 0) {
        this.#entries.push([key, entry]);
        return;
      }
      this.#entries[index] = [key, entry];
      this.#entries = this.#entries.filter(([n], i) => n !== key || i === index);
    }
    *entries() {
      for (const entry of this.#entries.slice()) yield entry.slice();
    }
    *keys() {
      for (const [name] of this.#entries.slice()) yield name;
    }
    *values() {
      for (const [, value] of this.#entries.slice()) yield value;
    }
    forEach(callback, thisArg) {
      for (const [name, value] of this.#entries.slice()) callback.call(thisArg, value, name, this);
    }
    [Symbol.iterator]() {
      return this.entries();
    }
  }
  defineValue('FormData', FormData);

  // --- Activation behaviour of click(). ---
  const clickInProgress = new WeakSet();
  // A click that the user agent makes (click(), a label passing its click
  // on, implicit submission): trusted when what caused it was.
  const simulatedClick = (element, trusted) => {
    if (clickInProgress.has(element)) return;
    if (kListed.has(element.tagName) && isDisabled(element)) return;
    clickInProgress.add(element);
    try {
      activate(element, new MouseEvent('click', { bubbles: true, cancelable: true, composed: true, detail: 1, view: global }), trusted);
    } finally {
      clickInProgress.delete(element);
    }
  };
  // Dispatches a click and runs the activation behaviour of the element
  // that it activates, as HTML's dispatch does.
  function activate(target, event, trusted) {
    let activated = null;
    for (let node = target; node && node.nodeType === 1; node = node.parentNode) {
      if (hasActivationBehaviour(node)) {
        activated = node;
        break;
      }
    }
    // Checkboxes and radio buttons change before the event, and back if it
    // is cancelled. Their checkedness changes inside, not through the
    // `checked` property, which pages (React) may have wrapped.
    let restore = null;
    let wasChecked = false;
    if (activated && activated.tagName === 'INPUT' && (activated.type === 'checkbox' || activated.type === 'radio')) {
      const s = stateOf(activated);
      wasChecked = s.checked ?? activated.hasAttribute('checked');
      const before = { checked: s.checked, group: [] };
      if (activated.type === 'radio') {
        const name = activated.getAttribute('name');
        const form = formOf(activated);
        if (name) {
          before.group = (form ? Array.from(form.querySelectorAll('input')) : treeQuery(activated, 'input'))
            .filter((o) => o.type === 'radio' && o.getAttribute('name') === name).map((o) => [o, stateOf(o).checked]);
        }
        s.checked = true;
        uncheckGroup(activated);
      } else {
        s.checked = !wasChecked;
      }
      restore = () => {
        s.checked = before.checked;
        for (const [other, checked] of before.group) stateOf(other).checked = checked;
      };
    }
    const proceed = target._dispatchEvent(event, trusted);
    if (!activated) return proceed;
    if (!proceed) {
      if (restore) restore();
      return proceed;
    }
    runActivation(activated, event, wasChecked);
    return proceed;
  }
  const hasActivationBehaviour = (element) => {
    const tag = element.tagName;
    if (tag === 'BUTTON' || tag === 'LABEL') return true;
    if (tag === 'INPUT') return ['checkbox', 'radio', 'submit', 'image', 'reset'].includes(element.type);
    if (tag === 'A' || tag === 'AREA') return element.hasAttribute('href');
    return false;
  };
  function runActivation(element, event, wasChecked) {
    const tag = element.tagName;
    if (kListed.has(tag) && isDisabled(element)) return;
    if (tag === 'INPUT' && (element.type === 'checkbox' || element.type === 'radio')) {
      if (element.type === 'radio' && wasChecked) return;  // no change
      if (!element.isConnected) return;
      element._dispatchEvent(new classes.InputEvent('input', { bubbles: true, composed: true }), true);
      element._dispatchEvent(new Event('change', { bubbles: true }), true);
      return;
    }
    if (isSubmitButton(element)) {
      const form = formOf(element);
      if (form) submit(form, element, false);
      return;
    }
    if ((tag === 'INPUT' || tag === 'BUTTON') && element.type === 'reset') {
      const form = formOf(element);
      if (form) reset(form);
      return;
    }
    if (tag === 'LABEL') {
      const control = element.control;
      // A click on the control itself, or on another interactive element
      // in the label, is not passed on.
      const target = event.target;
      if (!control || target === control || (target !== element && target.closest &&
          target.closest('a, button, input, select, textarea') !== null)) {
        return;
      }
      control.focus();
      simulatedClick(control, event.isTrusted);
      return;
    }
    if ((tag === 'A' || tag === 'AREA') && element.hasAttribute('href')) {
      const href = element.getAttribute('href');
      const base = element.baseURI;
      let url;
      try {
        url = new global.URL(href, base);
      } catch (ignored) {
        return;
      }
      if (url.protocol === 'javascript:') return;
      const current = new global.URL(base);
      current.hash = '';
      const without = new global.URL(url.href);
      without.hash = '';
      if (url.hash !== '' && without.href === current.href) return;  // a fragment of this document
      host.navigate(url.href);
    }
  }

  // Enter in a field submits its form (implicit submission): the default
  // action of a trusted keypress that nothing cancelled, as in Blink.
  function implicitSubmission(field, trusted) {
    const form = formOf(field);
    if (!form) return;
    const button = controlsOf(form).find(isSubmitButton);
    if (button) {
      if (!isDisabled(button)) simulatedClick(button, trusted);
      return;
    }
    const blocking = controlsOf(form).filter((c) => c.tagName === 'INPUT' && kBlocksImplicitSubmission.has(c.type));
    if (blocking.length <= 1) submit(form, null, false);
  }
  // Enter in a field (a user's, from user_actions.js, after its keypress
  // and beforeinput, as in Blink): implicit submission when the field is
  // one that blocks it.
  const enterInField = (field) => {
    if (field.tagName === 'INPUT' && kBlocksImplicitSubmission.has(field.type)) implicitSubmission(field, true);
  };
  const afterDispatch = () => {};
  // `simulatedClick(element, false)` is HTMLElement's click(), which the
  // document defines before it installs the forms.
  return { afterDispatch, activate, stateOf, enterInField, simulatedClick };
}
