// A user's actions on a document, as a scenario step asks for them: click,
// fill, type, press, check, uncheck and select, each on the first element
// that a CSS selector matches. The events are Chromium's, in its order, and
// trusted (isTrusted is true), as they are for real input:
//
//   click    pointer and mouse events over the element (out of the element
//            the pointer was over before), pointerdown and mousedown, the
//            focus (to the element or its nearest focusable ancestor; off
//            every element when there is none), pointerup, mouseup, then
//            click with its activation behaviour (submit, toggle, label);
//   fill     the focus, then the whole value at once: beforeinput, the
//            value, input;
//   type     the focus, then per character keydown, keypress, beforeinput,
//            the character, input, keyup;
//   press    the focus, then one key (with modifiers: "Shift+Tab"): Enter
//            submits a field's form or activates a button or link, Tab and
//            Shift+Tab move the focus in tab order, Backspace and Delete
//            edit, a character is typed;
//   check, uncheck
//            a click on a checkbox or radio button that is not yet in that
//            state; the click must have changed it;
//   select   the options of a <select> whose values (or, failing that,
//            labels) are given, then input and change.
//
// Without layout, "hidden" means what the document says (isHidden below):
// an element is hidden when it is not in the document, or it or an ancestor
// has the hidden attribute or an inline style of display: none, its nearest
// inline visibility is hidden or collapse, it is an <input type=hidden>, or
// it is in <head>, in a <dialog> that is not open or in a closed <details>
// (its summary aside). Style sheets are not read: an element that only a
// style sheet hides counts as visible.
//
// A text field or textarea that a user edited fires change when it loses
// the focus (the focus model calls beforeBlur), before its blur.
//
// makeUserActions is called once per document, the first time a user acts
// on it; `definitions` holds the natives it uses (the event classes, focus()
// and blur(), querySelector, the activeElement getter) as page_dom.js took
// them after the page environment put its focus model in place and before
// any page script ran, so they are the environment's and not a page's
// replacements.
// `forms` holds the environment's default actions where it has them:
// activate(element, clickEvent) dispatches a trusted click and runs its
// activation behaviour, implicitSubmission(field) is Enter in a field (the
// environment may do that itself after a trusted keypress instead).
// Without them, domino's activation hooks serve.

const kPointer = { pointerId: 1, pointerType: 'mouse', isPrimary: true };
// Keys by their name in a step, with their code and legacy keyCode. A
// single character is a key of its own (keyOf below).
const kNamedKeys = new Map([
  ['Enter', { code: 'Enter', keyCode: 13, text: '\r' }],
  ['Tab', { code: 'Tab', keyCode: 9 }],
  ['Escape', { code: 'Escape', keyCode: 27 }],
  ['Backspace', { code: 'Backspace', keyCode: 8 }],
  ['Delete', { code: 'Delete', keyCode: 46 }],
  ['Space', { key: ' ', code: 'Space', keyCode: 32, text: ' ' }],
  ['ArrowLeft', { code: 'ArrowLeft', keyCode: 37 }],
  ['ArrowUp', { code: 'ArrowUp', keyCode: 38 }],
  ['ArrowRight', { code: 'ArrowRight', keyCode: 39 }],
  ['ArrowDown', { code: 'ArrowDown', keyCode: 40 }],
  ['Home', { code: 'Home', keyCode: 36 }],
  ['End', { code: 'End', keyCode: 35 }],
  ['PageUp', { code: 'PageUp', keyCode: 33 }],
  ['PageDown', { code: 'PageDown', keyCode: 34 }],
  ...Array.from({ length: 12 }, (_, i) => [`F${i + 1}`, { code: `F${i + 1}`, keyCode: 112 + i }]),
]);
const kModifiers = new Map([
  ['Shift', { code: 'ShiftLeft', keyCode: 16, flag: 'shiftKey' }],
  ['Control', { code: 'ControlLeft', keyCode: 17, flag: 'ctrlKey' }],
  ['Alt', { code: 'AltLeft', keyCode: 18, flag: 'altKey' }],
  ['Meta', { code: 'MetaLeft', keyCode: 91, flag: 'metaKey' }],
]);
const kDisableable = new Set(['BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'OPTGROUP', 'OPTION', 'FIELDSET']);
// Input types whose value is text that a user types.
const kTypedInputTypes = new Set([
  'text', 'search', 'url', 'tel', 'email', 'password', 'number', 'date', 'month', 'week', 'time',
  'datetime-local', 'color', 'range',
]);

const lower = (text) => String(text).toLowerCase();
const quote = (text) => JSON.stringify(String(text));

function keyOf(name) {
  const named = kNamedKeys.get(name);
  if (named) return { key: named.key ?? name, ...named };
  if ([...name].length !== 1) return null;
  const upper = name.toUpperCase();
  let code = '';
  if (/^[a-z]$/i.test(name)) code = `Key${upper}`;
  else if (/^[0-9]$/.test(name)) code = `Digit${name}`;
  return { key: name, code, keyCode: upper.charCodeAt(0), text: name };
}

// The inline declarations of an element's style attribute, by property.
function inlineStyle(element) {
  const declarations = new Map();
  for (const part of String(element.getAttribute('style') ?? '').split(';')) {
    const colon = part.indexOf(':');
    if (colon < 0) continue;
    const value = part.slice(colon + 1).replace(/!\s*important\s*$/i, '').trim();
    declarations.set(lower(part.slice(0, colon).trim()), lower(value));
  }
  return declarations;
}

export function makeUserActions({ global, document, impl, url, isFocusable, isTextControl, isContentEditable,
  reportError, forms = {}, definitions }) {
  const { Event, UIEvent, MouseEvent, KeyboardEvent } = impl;
  const { eventClasses, focusElement, blurElement, querySelector, activeElementOf } = definitions;
  let hovered = null;

  // --- Events. ---
  // An event of the class `name` when the environment has it, else of the
  // closest class it has, with the fields of `init` as its own.
  const make = (name, fallback, type, init) => {
    const Class = eventClasses.get(name);
    if (typeof Class === 'function') return new Class(type, init);
    const event = new fallback(type, init);
    for (const [field, value] of Object.entries(init)) {
      if (!(field in event) || event[field] !== value) {
        Object.defineProperty(event, field, { value, configurable: true, enumerable: true });
      }
    }
    return event;
  };
  // Dispatches as the user agent does: trusted, and a listener that throws
  // is reported without stopping the action. True when nothing cancelled it.
  const fire = (target, event) => {
    try {
      return target._dispatchEvent(event, true);
    } catch (error) {
      let text;
      try {
        text = String(error);
      } catch (ignored) {
        text = 'Error: an event listener threw';
      }
      reportError(text);
      return !event.defaultPrevented;
    }
  };
  const mouse = (target, type, init = {}) => fire(target, make(type.startsWith('pointer') ? 'PointerEvent'
    : 'MouseEvent', MouseEvent, type, {
    bubbles: !type.endsWith('enter') && !type.endsWith('leave'),
    cancelable: !type.endsWith('enter') && !type.endsWith('leave'),
    composed: true, view: global, detail: type === 'click' || type.endsWith('down') || type.endsWith('up') ? 1 : 0,
    button: 0, buttons: type.endsWith('down') ? 1 : 0, ...(type.startsWith('pointer') ? kPointer : {}), ...init,
  }));
  const input = (target, type, inputType, data) => fire(target, make('InputEvent', UIEvent, type, {
    bubbles: true, cancelable: type === 'beforeinput', composed: true, view: global, inputType, data,
    isComposing: false,
  }));
  const keyEvent = (target, type, key, modifiers) => {
    const charCode = type === 'keypress' ? key.text.charCodeAt(0) : 0;
    return fire(target, make('KeyboardEvent', KeyboardEvent ?? UIEvent, type, {
      bubbles: true, cancelable: true, composed: true, view: global, key: key.key, code: key.code,
      keyCode: charCode || key.keyCode, which: charCode || key.keyCode, charCode, location: 0, repeat: false,
      isComposing: false, ...modifiers,
    }));
  };
  const changed = (element) => fire(element, new Event('change', { bubbles: true }));

  // --- What a user can reach. ---
  const ancestry = function* (element) {
    for (let node = element; node && node.nodeType === 1; node = node.parentNode) yield node;
  };
  const isHidden = (element) => {
    if (!element.isConnected) return 'it is not in the document';
    if (element.tagName === 'INPUT' && lower(element.getAttribute('type') ?? '') === 'hidden') {
      return 'it is an <input type=hidden>';
    }
    let visibility = null;
    for (const node of ancestry(element)) {
      const self = node === element ? 'it' : `its ancestor <${lower(node.tagName)}>`;
      if (node.hasAttribute('hidden')) return `${self} has the hidden attribute`;
      const style = inlineStyle(node);
      if (style.get('display') === 'none') return `${self} has the inline style display: none`;
      if (visibility === null && style.has('visibility')) visibility = style.get('visibility');
      if (node.tagName === 'HEAD') return 'it is in <head>';
      if (node !== element && node.tagName === 'DIALOG' && !node.hasAttribute('open')) {
        return 'it is in a <dialog> that is not open';
      }
      if (node !== element && node.tagName === 'DETAILS' && !node.hasAttribute('open')) {
        const summary = Array.from(node.children).find((child) => child.tagName === 'SUMMARY');
        if (!summary || !summary.contains(element)) return 'it is in a closed <details>';
      }
    }
    if (visibility === 'hidden' || visibility === 'collapse') return `its inline visibility is ${visibility}`;
    return '';
  };
  const isDisabled = (element) => {
    for (const node of ancestry(element)) {
      if (node === element ? kDisableable.has(node.tagName) && node.hasAttribute('disabled')
        : node.tagName === 'FIELDSET' && node.hasAttribute('disabled') &&
          !Array.from(node.children).find((c) => c.tagName === 'LEGEND')?.contains(element)) {
        return true;
      }
    }
    return false;
  };
  const focusedElement = () => {
    const active = activeElementOf.call(document);
    return active && active !== document.body && active !== document.documentElement ? active : null;
  };

  // The element a step names, or why a user could not act on it.
  const find = (selector, { enabled = true } = {}) => {
    let element;
    try {
      element = querySelector.call(document, selector);
    } catch (error) {
      return { why: `${quote(selector)} is not a valid selector (${error.message})` };
    }
    if (!element) return { why: `no element matches ${quote(selector)} in ${url}` };
    const what = `the element that ${quote(selector)} matches (<${lower(element.tagName)}>)`;
    const hidden = isHidden(element);
    if (hidden) return { why: `${what} is hidden: ${hidden}` };
    if (enabled && isDisabled(element)) return { why: `${what} is disabled` };
    return { element, what };
  };
  const focusOn = (element) => {
    for (const node of ancestry(element)) {
      if (isFocusable(node)) {
        focusElement.call(node);
        return;
      }
    }
    const old = focusedElement();
    if (old) blurElement.call(old);
  };

  // --- Text. ---
  const isTextField = (element) => element.tagName === 'TEXTAREA' ||
    (element.tagName === 'INPUT' && kTypedInputTypes.has(element.type ?? 'text'));
  const editableWhy = (element, what) => {
    if (isContentEditable(element)) return '';
    if (!isTextField(element)) return `${what} is not a text field, a textarea or content-editable`;
    if (element.hasAttribute('readonly')) return `${what} is read-only`;
    return '';
  };
  const textOf = (element) => (isContentEditable(element) && !isTextControl(element)
    ? String(element.textContent) : String(element.value ?? ''));
  // Text controls that a user edited since they took the focus: they fire
  // change when they lose it (beforeBlur).
  const editedSinceFocus = new WeakSet();
  const setText = (element, text) => {
    if (isContentEditable(element) && !isTextControl(element)) {
      element.textContent = text;
      return;
    }
    // As typing sets it: the environment counts it a user's edit.
    if (typeof element._typeValue === 'function') element._typeValue(text);
    else element.value = text;
    editedSinceFocus.add(element);
  };
  const maxLength = (element) => {
    const limit = Number.parseInt(element.getAttribute('maxlength') ?? '', 10);
    return isTextControl(element) && limit >= 0 ? limit : Infinity;
  };
  // Inserts `inserted` (or, when it is null, deletes the character before
  // the caret) at the end of the field, where the caret of a field that was
  // just focused is. The events carry the text only for insertText, as
  // Chromium's do.
  const edit = (element, inputType, inserted) => {
    const data = inputType === 'insertText' ? inserted : null;
    const text = textOf(element);
    if (inserted === null && (inputType === 'deleteContentForward' || text === '')) return;
    if (inserted !== null && [...text].length + [...inserted].length > maxLength(element)) return;
    if (!input(element, 'beforeinput', inputType, data)) return;
    setText(element, inserted !== null ? text + inserted : text.slice(0, -1));
    input(element, 'input', inputType, data);
  };
  const focusTarget = () => focusedElement() ?? document.body ?? document.documentElement;

  // --- Keys. ---
  // Elements in sequential focus order: positive tabindex first, by value,
  // then the rest in document order; tabindex < 0 and hidden or disabled
  // elements are skipped, and a group of radio buttons with a checked one
  // is that one stop.
  const isOtherRadioOfCheckedGroup = (element) => element.tagName === 'INPUT' && element.type === 'radio' &&
    !element.checked && element.name !== '' && Array.from(document.querySelectorAll('input')).some((other) =>
      other !== element && other.type === 'radio' && other.name === element.name && other.form === element.form &&
      other.checked);
  const tabOrder = () => {
    const all = Array.from(document.querySelectorAll('*')).filter((element) => {
      const index = Number.parseInt(element.getAttribute('tabindex') ?? '0', 10);
      return isFocusable(element) && !(index < 0) && !isHidden(element) && !isDisabled(element) &&
        !isOtherRadioOfCheckedGroup(element);
    });
    const indexOf = (element) => Math.max(0, Number.parseInt(element.getAttribute('tabindex') ?? '0', 10) || 0);
    return all.map((element, order) => ({ element, order, index: indexOf(element) }))
      .sort((a, b) => (a.index === 0) - (b.index === 0) || a.index - b.index || a.order - b.order)
      .map((entry) => entry.element);
  };
  const moveFocus = (backwards) => {
    const order = tabOrder();
    const current = focusedElement();
    const at = current ? order.indexOf(current) : -1;
    const next = backwards ? (at < 0 ? order[order.length - 1] : order[at - 1]) : order[at + 1];
    if (next) focusElement.call(next);
    else if (current) blurElement.call(current);  // focus leaves the page
  };
  const pressKey = (key, modifiers) => {
    const target = focusTarget();
    const commands = modifiers.ctrlKey || modifiers.altKey || modifiers.metaKey;
    if (!keyEvent(target, 'keydown', key, modifiers)) {
      keyEvent(focusTarget(), 'keyup', key, modifiers);
      return;
    }
    if (key.key === 'Tab') {
      if (!commands) moveFocus(modifiers.shiftKey);
    } else if (key.text !== undefined && !commands) {
      if (keyEvent(target, 'keypress', key, modifiers)) keyDefault(target, key);
    } else if (key.key === 'Backspace' || key.key === 'Delete') {
      if (!editableWhy(target, '')) edit(target, key.key === 'Backspace' ? 'deleteContentBackward' : 'deleteContentForward', null);
    }
    const up = keyEvent(focusTarget(), 'keyup', key, modifiers);
    // Space activates a button when it is released.
    if (up && key.key === ' ' && (target.tagName === 'BUTTON' ||
        (target.tagName === 'INPUT' && ['button', 'submit', 'reset', 'checkbox', 'radio', 'image'].includes(target.type)))) {
      click(target);
    }
  };
  // What a key that makes a character does after its keypress.
  const keyDefault = (target, key) => {
    if (key.key === 'Enter') {
      if (target.tagName === 'TEXTAREA' || (isContentEditable(target) && !isTextControl(target))) {
        if (!editableWhy(target, '')) edit(target, 'insertLineBreak', '\n');
      } else if (target.tagName === 'BUTTON' || (target.tagName === 'A' && target.hasAttribute('href')) ||
          (target.tagName === 'INPUT' && ['button', 'submit', 'reset', 'image'].includes(target.type))) {
        click(target);
      } else if (target.tagName === 'INPUT' && isTextField(target)) {
        // Blink's InsertLineBreak in a single-line field: a beforeinput, no
        // text, then the form's implicit submission.
        input(target, 'beforeinput', 'insertLineBreak', null);
        if (typeof forms.implicitSubmission === 'function') forms.implicitSubmission(target);
      }
      return;
    }
    if (key.key === ' ' && !isTextField(target) && !isContentEditable(target)) return;
    if (!editableWhy(target, '')) edit(target, 'insertText', key.text);
  };

  // --- Pointer. ---
  const hover = (element) => {
    if (hovered === element) return;
    const old = hovered && hovered.isConnected ? hovered : null;
    const oldChain = old ? Array.from(ancestry(old)) : [];
    const newChain = Array.from(ancestry(element));
    if (old) {
      mouse(old, 'pointerout', { relatedTarget: element });
      for (const node of oldChain.filter((n) => !newChain.includes(n))) mouse(node, 'pointerleave', { relatedTarget: element });
      mouse(old, 'mouseout', { relatedTarget: element });
      for (const node of oldChain.filter((n) => !newChain.includes(n))) mouse(node, 'mouseleave', { relatedTarget: element });
    }
    const entered = newChain.filter((n) => !oldChain.includes(n)).reverse();
    mouse(element, 'pointerover', { relatedTarget: old });
    for (const node of entered) mouse(node, 'pointerenter', { relatedTarget: old });
    mouse(element, 'mouseover', { relatedTarget: old });
    for (const node of entered) mouse(node, 'mouseenter', { relatedTarget: old });
    hovered = element;
  };
  // The click event and its activation behaviour.
  const click = (element) => {
    const event = make('PointerEvent', MouseEvent, 'click', {
      bubbles: true, cancelable: true, composed: true, view: global, detail: 1, button: 0, buttons: 0, ...kPointer,
    });
    if (typeof forms.activate === 'function') {
      try {
        forms.activate(element, event);
      } catch (error) {
        reportError(String(error));
      }
      return;
    }
    // Domino's own activation hooks, in the order of its _doClick.
    let activated = element;
    while (activated && !activated._post_click_activation_steps) activated = activated.parentNode;
    if (activated && activated._pre_click_activation_steps) activated._pre_click_activation_steps();
    const proceed = fire(element, event);
    if (!activated) return;
    if (proceed) activated._post_click_activation_steps?.(event);
    else activated._cancelled_activation_steps?.();
  };
  const clickWithPointer = (element) => {
    hover(element);
    mouse(element, 'pointermove');
    mouse(element, 'mousemove');
    const pointerDown = mouse(element, 'pointerdown');
    // A cancelled pointerdown suppresses the compatibility mouse events; a
    // cancelled mousedown keeps the focus where it is.
    if (!pointerDown || mouse(element, 'mousedown')) focusOn(element);
    mouse(element, 'pointerup');
    if (pointerDown) mouse(element, 'mouseup');
    if (element.isConnected) click(element);
  };

  // --- The steps. ---
  const actions = {
    click(selector) {
      const { element, why } = find(selector);
      if (why) return why;
      clickWithPointer(element);
      return '';
    },
    fill(selector, [value]) {
      const { element, what, why } = find(selector);
      if (why) return why;
      const notEditable = editableWhy(element, what);
      if (notEditable) return notEditable;
      focusOn(element);
      if (!input(element, 'beforeinput', 'insertText', value)) return '';
      setText(element, value);
      input(element, 'input', value === '' ? 'deleteContentBackward' : 'insertText', value === '' ? null : value);
      return '';
    },
    type(selector, [text]) {
      const { element, what, why } = find(selector);
      if (why) return why;
      const notEditable = editableWhy(element, what);
      if (notEditable) return notEditable;
      focusOn(element);
      for (const character of text) {
        const key = character === '\n' ? keyOf('Enter') : keyOf(character);
        pressKey(key, {});
      }
      return '';
    },
    press(selector, [combination]) {
      const { element, why } = find(selector);
      if (why) return why;
      const names = combination === '+' ? ['+'] : combination.split('+');
      const modifiers = {};
      const held = [];
      for (const name of names.slice(0, -1)) {
        const modifier = kModifiers.get(name);
        if (!modifier) return `${quote(combination)}: ${quote(name)} is not a modifier (Shift, Control, Alt, Meta)`;
        held.push({ key: name, ...modifier });
      }
      const key = keyOf(names[names.length - 1]);
      if (!key) {
        return `${quote(combination)}: no key ${quote(names[names.length - 1])} (a character, or one of ` +
          `${[...kNamedKeys.keys()].join(', ')})`;
      }
      focusOn(element);
      for (const modifier of held) {
        modifiers[modifier.flag] = true;
        keyEvent(focusTarget(), 'keydown', modifier, { ...modifiers });
      }
      pressKey(key, { ...modifiers });
      for (const modifier of held.reverse()) {
        delete modifiers[modifier.flag];
        keyEvent(focusTarget(), 'keyup', modifier, { ...modifiers });
      }
      return '';
    },
    check(selector) {
      return this.setChecked(selector, true);
    },
    uncheck(selector) {
      return this.setChecked(selector, false);
    },
    setChecked(selector, wanted) {
      const { element, what, why } = find(selector);
      if (why) return why;
      const type = element.tagName === 'INPUT' ? element.type : '';
      if (type !== 'checkbox' && type !== 'radio') return `${what} is not a checkbox or a radio button`;
      if (type === 'radio' && !wanted) return `${what} is a radio button, which a user can't uncheck`;
      if (element.checked === wanted) return '';
      clickWithPointer(element);
      if (element.checked !== wanted) return `${what} did not become ${wanted ? 'checked' : 'unchecked'} (a listener cancelled the click?)`;
      return '';
    },
    select(selector, values) {
      const { element, what, why } = find(selector);
      if (why) return why;
      if (element.tagName !== 'SELECT') return `${what} is not a <select>`;
      if (values.length > 1 && !element.hasAttribute('multiple')) {
        return `${what} takes one option (it has no multiple attribute), not ${values.length}`;
      }
      const options = Array.from(element.querySelectorAll('option'));
      const chosen = [];
      for (const wantedValue of values) {
        const option = options.find((o) => o.value === wantedValue) ??
          options.find((o) => (o.getAttribute('label') ?? o.textContent).replace(/\s+/g, ' ').trim() === wantedValue);
        if (!option) return `${what} has no option with the value or label ${quote(wantedValue)}`;
        if (isDisabled(option)) return `${what}: its option ${quote(wantedValue)} is disabled`;
        chosen.push(option);
      }
      focusOn(element);
      for (const option of options) option.selected = chosen.includes(option);
      fire(element, new Event('input', { bubbles: true, composed: true }));
      changed(element);
      return '';
    },
  };
  const userAction = function userAction(action, selector, args) {
    if (action === 'setChecked' || !Object.prototype.hasOwnProperty.call(actions, action)) {
      return `no user action ${quote(action)}`;
    }
    return actions[action](String(selector), Array.from(args ?? [], String));
  };
  // The focus model calls this as `element` is about to lose the focus: a
  // text control that a user edited since it took it fires change first,
  // as in Chromium.
  userAction.beforeBlur = (element) => {
    if (!editedSinceFocus.has(element)) return;
    editedSinceFocus.delete(element);
    changed(element);
  };
  return userAction;
}
