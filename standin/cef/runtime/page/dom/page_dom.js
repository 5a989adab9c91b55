// The document of one script context, on domino: what the renderer's page
// environment (page_environment.cc) instantiates in a context the first time
// its page touches `document` (or another DOM global), or when a frame loads
// an HTML page.
//
// Evaluating the bundle sets globalThis.__pellucidPageInit, which the native
// side takes (and deletes) at once and calls as
//
//   init(host, html, url) -> api
//
// `host` holds the renderer's natives for this context (fetch, runScript,
// navigate, createFrame, removeFrame, willFocus, focusChanged, reportError,
// checkpoint...);
// `api` is what the renderer calls back (load, fireLoad, clearFocus,
// focusSelector, userAction, node). Domino has no focus model: focus(), blur(),
// document.activeElement, isContentEditable and the focus events are ours,
// and so is CEF's rule for CefDOMNode::IsEditable (isEditable below).
import domino from '@mixmark-io/domino';
import DominoLocation from '@mixmark-io/domino/lib/Location.js';
import defineElement from '@mixmark-io/domino/lib/defineElement.js';
import htmlElements from '@mixmark-io/domino/lib/htmlelts.js';
import onDemandModules from 'pellucid-on-demand';
import EventTarget from '@mixmark-io/domino/lib/EventTarget.js';
import { bytesOf, installBlobs } from './blobs.js';
import { installElements } from './elements.js';
import { defineEventClasses, defineHandlerProperties, installEvents } from './events.js';
import { installObservers } from './observers.js';
import { installXPath } from './xpath.js';
import { DOMException, installWebGlobals } from './web_globals.js';

// Input types that make a text field (Blink's TextFieldInputType): an
// <input> of these types is a text control. A missing or unknown type is
// "text".
const kTextFieldTypes = new Set(['text', 'search', 'url', 'tel', 'email', 'password', 'number']);
const kInputTypes = new Set([
  'hidden', 'text', 'search', 'tel', 'url', 'email', 'password', 'date', 'month', 'week', 'time',
  'datetime-local', 'number', 'range', 'color', 'checkbox', 'radio', 'file', 'submit', 'image',
  'reset', 'button',
]);
const kFormControls = new Set(['BUTTON', 'FIELDSET', 'INPUT', 'OUTPUT', 'SELECT', 'TEXTAREA']);
// The element classes whose members forms.js defines.
const kFormClasses = new Set([
  'HTMLInputElement', 'HTMLTextAreaElement', 'HTMLSelectElement', 'HTMLButtonElement', 'HTMLFormElement',
  'HTMLLabelElement', 'HTMLFieldSetElement', 'HTMLOutputElement', 'HTMLOptionElement',
]);
// Script types that run as classic scripts (HTML's JavaScript MIME types,
// the common ones).
const kClassicScriptTypes = new Set([
  '', 'text/javascript', 'application/javascript', 'application/ecmascript', 'text/ecmascript',
  'text/jscript', 'text/livescript', 'application/x-javascript', 'application/x-ecmascript',
]);
// Globals that domino's own window would give but that belong to the
// renderer (frames, timers, the console) or are not a browser's.
const kNotExposed = new Set(['Window', 'HTMLParser', 'URL', 'Location', 'CSSStyleDeclaration']);

function lower(text) {
  // ASCII case folding only, as HTML's attribute values are compared.
  return String(text).replace(/[A-Z]/g, (c) => String.fromCharCode(c.charCodeAt(0) + 32));
}

function inputType(element) {
  const type = lower(element.getAttribute('type') ?? '');
  return kInputTypes.has(type) ? type : 'text';
}

// Domino's selectors load the first time a page uses one, so the
// document's own work finds its scripts and frames by tag name, as
// querySelectorAll would find them: the elements under `root` that
// getElementsByTagName gives for one of `names` and whose nodeName is
// that name in any case, in tree order (for a single name, all that
// getElementsByTagName gives).
function elementsNamed(root, names) {
  if (names.length === 1) return Array.from(root.getElementsByTagName(names[0]));
  const found = new Set();
  for (const name of names) {
    for (const element of Array.from(root.getElementsByTagName(name))) {
      if (element.nodeName.toLowerCase() === name) found.add(element);
    }
  }
  if (found.size === 0) return [];
  return Array.from(root.getElementsByTagName('*')).filter((element) => found.has(element));
}

function isTextControl(element) {
  if (element.tagName === 'TEXTAREA') return true;
  return element.tagName === 'INPUT' && kTextFieldTypes.has(inputType(element));
}

// HTML's contenteditable states: true, plaintext-only, false, or inherited
// from the parent (a missing or invalid value).
function contentEditableState(element) {
  const value = element.getAttribute('contenteditable');
  if (value === null) return 'inherit';
  const state = lower(value);
  if (state === '' || state === 'true') return 'true';
  if (state === 'plaintext-only' || state === 'false') return state;
  return 'inherit';
}

function isContentEditable(element) {
  for (let node = element; node && node.nodeType === 1; node = node.parentNode) {
    const state = contentEditableState(node);
    if (state !== 'inherit') return state !== 'false';
  }
  return false;
}

// CefDOMNode::IsEditable: content-editable, a text control, or an element
// whose role is "textbox" (ASCII case-insensitive).
function isEditable(node) {
  if (!node || node.nodeType !== 1) return false;
  if (isContentEditable(node) || isTextControl(node)) return true;
  const role = node.getAttribute('role');
  return role !== null && lower(role) === 'textbox';
}

function formControlType(element) {
  switch (element.tagName) {
    case 'INPUT':
      return inputType(element);
    case 'TEXTAREA':
      return 'textarea';
    case 'SELECT':
      return element.hasAttribute('multiple') ? 'select-multiple' : 'select-one';
    case 'BUTTON': {
      const type = lower(element.getAttribute('type') ?? '');
      return type === 'button' || type === 'reset' ? type : 'submit';
    }
    case 'FIELDSET':
      return 'fieldset';
    case 'OUTPUT':
      return 'output';
    default:
      return '';
  }
}

// Whether focus() can move the focus to the element: the focusable areas of
// HTML that a page without layout can tell.
function isFocusable(element) {
  if (!element || element.nodeType !== 1 || !element.isConnected) return false;
  const tag = element.tagName;
  if (kFormControls.has(tag) && tag !== 'FIELDSET' && tag !== 'OUTPUT') {
    if (element.hasAttribute('disabled')) return false;
    return !(tag === 'INPUT' && inputType(element) === 'hidden');
  }
  if ((tag === 'A' || tag === 'AREA') && element.hasAttribute('href')) return true;
  if (tag === 'IFRAME' || tag === 'SUMMARY') return true;
  if (element.hasAttribute('tabindex') && /^\s*[-+]?\d+/.test(element.getAttribute('tabindex'))) {
    return true;
  }
  // An editing host: content-editable, under a parent that is not.
  const parent = element.parentNode;
  return isContentEditable(element) && !(parent && parent.nodeType === 1 && isContentEditable(parent));
}

// String(node) names its interface, as in a browser.
function nameInterface(name, value) {
  if (value.prototype && !Object.prototype.hasOwnProperty.call(value.prototype, Symbol.toStringTag)) {
    Object.defineProperty(value.prototype, Symbol.toStringTag, { value: name, configurable: true });
  }
}

// What the user's actions use of the environment as it defines them, taken
// before a page can replace any of it (when the document is made); the
// actions themselves come from a bundle of their own (on_demand_actions.js)
// the first time a user acts.
function userAgentDefinitions(global, document, impl) {
  return {
    eventClasses: new Map(['PointerEvent', 'MouseEvent', 'KeyboardEvent', 'InputEvent']
      .map((name) => [name, global[name]])),
    focusElement: impl.HTMLElement.prototype.focus,
    blurElement: impl.HTMLElement.prototype.blur,
    querySelector: document.querySelector,
    activeElementOf: Object.getOwnPropertyDescriptor(impl.Document.prototype, 'activeElement').get,
  };
}

globalThis.__pellucidPageInit = function init(host, html, url) {
  const global = globalThis;
  // The element classes that domino defines on first use (the bundle makes
  // them so) are named when they are, from the document's first elements
  // on, and their globals read them then. The first class of form controls
  // that the document has installs its forms (below).
  let formClassDefined = false;
  let ensureForms = null;
  htmlElements.onClassDefined = (name, value) => {
    nameInterface(name, value);
    if (!kFormClasses.has(name)) return;
    formClassDefined = true;
    if (ensureForms) ensureForms();
  };
  // The libraries loaded on demand (on_demand_*.js), each once: whatwg-url
  // when a page first uses URL (it needs TextEncoder, defined below, when
  // it loads), xpath when it first evaluates an XPath expression, domino's
  // selectors and style declarations when first used (through
  // 'pellucid-on-demand', from the document's first parse on).
  const onDemand = new Map();
  const load = (name) => {
    if (!onDemand.has(name)) onDemand.set(name, host.loadOnDemand(name));
    return onDemand.get(name);
  };
  onDemandModules.load = load;
  const document = domino.createDocument(html, true);
  document._address = url;
  document.defaultView = global;
  const impl = domino.impl;
  const { Event, HTMLElement, Document } = impl;

  // --- The globals. ---
  const defineValue = (name, value) =>
    Object.defineProperty(global, name, { value, writable: true, configurable: true, enumerable: false });
  // A global that stays an accessor until the page first reads it (then
  // the value `make` gives, as defineValue defines it) or sets it.
  const defineLazyValue = (name, make) => Object.defineProperty(global, name, {
    get() {
      const value = make();
      defineValue(name, value);
      return value;
    },
    set(value) {
      defineValue(name, value);
    },
    enumerable: false,
    configurable: true,
  });
  for (const name of Object.keys(impl)) {
    if (kNotExposed.has(name)) continue;
    if (Object.getOwnPropertyDescriptor(impl, name).get) {
      // What defineLazyValue makes, written out: a closure fewer for each
      // of some 60 classes.
      Object.defineProperty(global, name, {
        get() {
          const value = impl[name];
          defineValue(name, value);
          return value;
        },
        set(value) {
          defineValue(name, value);
        },
        enumerable: false,
        configurable: true,
      });
      continue;
    }
    if (typeof impl[name] !== 'function') continue;
    defineValue(name, impl[name]);
    nameInterface(name, impl[name]);
  }
  // impl with other members on top, without reading the classes that are
  // not defined yet.
  const implWith = (members) => Object.assign(Object.create(impl), members);
  // NodeFilter is a namespace of constants, not a class.
  defineValue('NodeFilter', impl.NodeFilter ?? domino.impl.NodeFilter);
  // EventTarget is constructible, as in a browser.
  function EventTargetConstructor() {
    if (!new.target) throw new TypeError("Failed to construct 'EventTarget': Please use the 'new' operator.");
  }
  EventTargetConstructor.prototype = EventTarget.prototype;
  defineValue('EventTarget', EventTargetConstructor);
  let blobs = null;  // installed below, before a page runs
  const loadUrl = () => {
    const loaded = load('url');
    if (blobs && !loaded.URL.createObjectURL) blobs.addToUrl(loaded.URL);
    return loaded;
  };
  for (const [name, key] of [['URL', 'URL'], ['webkitURL', 'URL'], ['URLSearchParams', 'URLSearchParams']]) {
    Object.defineProperty(global, name, {
      get() {
        const value = loadUrl()[key];
        defineValue(name, value);
        return value;
      },
      set(value) {
        defineValue(name, value);
      },
      enumerable: false,
      configurable: true,
    });
  }
  installXPath(global, defineValue, document, impl, () => load('xpath'));
  const URL = function URL(input, base) {
    return new (loadUrl().URL)(input, base);
  };
  Object.defineProperty(global, 'document', { value: document, enumerable: true, configurable: false });
  const reportException = (error) => host.reportException(error);
  const hooks = {};
  installEvents(global, impl, EventTarget, reportException, hooks);
  for (const name of ['addEventListener', 'removeEventListener', 'dispatchEvent', '_dispatchEvent']) {
    const method = EventTarget.prototype[name];
    defineValue(name, function (...args) {
      return method.apply(global, args);
    });
  }
  const classes = defineEventClasses(defineValue, implWith({ EventTarget: EventTargetConstructor }));
  defineValue('getComputedStyle', (element) => element.style);
  defineValue('DOMParser', class DOMParser {
    parseFromString(text) {
      return domino.createDocument(String(text), true);
    }
  });
  installWebGlobals(global, defineValue, host, impl, EventTargetConstructor, classes, url);
  const observers = installObservers(global, defineValue, reportException);
  const elements = installElements(global, defineValue, document, implWith({ EventTarget: EventTargetConstructor }), host,
    defineElement.EventHandlerBuilder, observers.rectangle);
  // Ranges and the selection (ranges.js), loaded the first time the page
  // uses one.
  const rangeGlobals = new Map();
  let ranges = null;
  const ensureRanges = () => {
    ranges ??= load('ranges').installRanges(global, (name, value) => rangeGlobals.set(name, value), document, impl,
      { DOMException });
    return ranges;
  };
  defineLazyValue('Range', () => ensureRanges() && rangeGlobals.get('Range'));
  Object.defineProperty(Document.prototype, 'createRange', {
    value: function createRange() {
      return new (ensureRanges().Range)();
    },
    writable: true,
    configurable: true,
  });
  defineLazyValue('Selection', () => ensureRanges() && rangeGlobals.get('Selection'));
  defineValue('getSelection', function getSelection() {
    return ensureRanges().selection;
  });
  Object.defineProperty(Document.prototype, 'getSelection', {
    value: function getSelection() {
      return this === document ? ensureRanges().selection : null;
    },
    writable: true,
    configurable: true,
  });
  // Domino's collections are iterable, as WebIDL's are (for...of, spread).
  {
    const sample = document.createElement('div');
    for (const collection of [sample.children, sample.attributes, sample.classList, sample.childNodes,
      document.getElementsByTagName('*'), document.getElementsByClassName('x'), new impl.NodeList()]) {
      const prototype = Object.getPrototypeOf(collection);
      if (!prototype || prototype === Array.prototype || Symbol.iterator in prototype) continue;
      Object.defineProperty(prototype, Symbol.iterator, { value: Array.prototype.values, writable: true, configurable: true });
    }
  }
  // Forms (forms.js) are installed the first time the document needs them:
  // when it first has a class of form controls (made with its parsed
  // elements, or later by the parser, createElement or a lookup of the
  // class, before the class is handed out), when an element is clicked,
  // a user acts, or the page first reads FormData or ValidityState, whose
  // globals stay as the page leaves them.
  const formGlobals = new Map();
  let forms = null;
  let installingForms = false;
  ensureForms = () => {
    if (forms || installingForms) return forms;
    installingForms = true;
    try {
      forms = load('forms').installForms(global, (name, value) => formGlobals.set(name, value), document, impl, host,
        classes, { bytesOf, DOMException });
    } finally {
      installingForms = false;
    }
    hooks.afterDispatch = forms.afterDispatch;
    return forms;
  };
  for (const name of ['ValidityState', 'FormData']) {
    defineLazyValue(name, () => {
      ensureForms();
      return formGlobals.get(name);
    });
  }
  Object.defineProperty(HTMLElement.prototype, 'click', {
    value: function click() {
      ensureForms().simulatedClick(this, false);
    },
    writable: true,
    configurable: true,
  });
  if (formClassDefined) ensureForms();
  hooks.checkpoint = host.checkpoint;
  // The handler attributes that the parser met, compiled now that the
  // compiler is in place.
  for (const element of Array.from(document.getElementsByTagName('*'))) {
    for (const attribute of Array.from(element.attributes)) {
      const name = attribute.name;
      if (!/^on[a-z]+$/.test(name) || !(name in element)) continue;
      element[name] = defineElement.EventHandlerBuilder.compile(attribute.value, document,
        element.form ?? Object.create(null), element);
    }
  }
  blobs = installBlobs(global, defineValue, EventTargetConstructor, classes, () => load('blobs'));
  // fetch() and XMLHttpRequest (network.js), loaded the first time the page
  // uses one of them.
  const networkGlobals = new Map();
  let networkInstalled = false;
  const ensureNetwork = () => {
    if (!networkInstalled) {
      networkInstalled = true;
      load('network').installNetwork(global, (name, value) => networkGlobals.set(name, value), host,
        implWith({ EventTarget: EventTargetConstructor }), classes, blobs,
        { bytesOf, defineHandlerProperties, DOMException });
    }
    return networkGlobals;
  };
  for (const name of ['Headers', 'Request', 'Response']) defineLazyValue(name, () => ensureNetwork().get(name));
  defineValue('fetch', function fetch(input, init) {
    return ensureNetwork().get('fetch')(input, init);
  });
  defineLazyValue('XMLHttpRequest', () => ensureNetwork().get('XMLHttpRequest'));

  // --- location: navigating releases this context; the renderer loads the
  // new document in a fresh one. ---
  const location = new DominoLocation(global, url);
  Object.defineProperties(location, {
    assign: {
      value(target) {
        host.navigate(new URL(String(target), document.baseURI).href);
      },
    },
    replace: {
      value(target) {
        location.assign(target);
      },
    },
    reload: {
      value() {
        host.navigate(location.href);
      },
    },
    href: {
      get() {
        return url;
      },
      set(target) {
        location.assign(target);
      },
      enumerable: true,
    },
  });
  Object.defineProperty(global, 'location', {
    get: () => location,
    set: (target) => location.assign(target),
    enumerable: true,
    configurable: false,
  });

  // --- Focus. ---
  let focused = null;  // the document's focused element; null: the body
  const focusEvent = (type, relatedTarget) => {
    return new classes.FocusEvent(type, {
      bubbles: type === 'focusin' || type === 'focusout', composed: true, relatedTarget: relatedTarget ?? null,
    });
  };
  // Takes the focus off the focused element: the renderer hears of it, then
  // the element gets blur and focusout.
  const unfocus = (relatedTarget, notify) => {
    const old = focused;
    if (!old) return;
    focused = null;
    if (notify) host.focusChanged(null);
    userAction.beforeBlur(old);
    old._dispatchEvent(focusEvent('blur', relatedTarget), true);
    old._dispatchEvent(focusEvent('focusout', relatedTarget), true);
  };
  Object.defineProperties(HTMLElement.prototype, {
    focus: {
      value: function focus() {
        if (this.ownerDocument !== document || !isFocusable(this)) return;
        // Another frame's focused element loses the focus first.
        host.willFocus();
        if (focused === this) return;
        const old = focused;
        focused = this;
        host.focusChanged(this);
        // The user agent's events: trusted, as in a browser.
        if (old) {
          userAction.beforeBlur(old);
          old._dispatchEvent(focusEvent('blur', this), true);
          old._dispatchEvent(focusEvent('focusout', this), true);
        }
        if (focused === this) {
          this._dispatchEvent(focusEvent('focus', old), true);
          this._dispatchEvent(focusEvent('focusin', old), true);
        }
      },
      writable: true,
      configurable: true,
    },
    blur: {
      value: function blur() {
        if (focused === this) unfocus(null, true);
      },
      writable: true,
      configurable: true,
    },
    isContentEditable: {
      get() {
        return isContentEditable(this);
      },
      configurable: true,
    },
  });
  Object.defineProperties(Document.prototype, {
    activeElement: {
      get() {
        if (this !== document) return null;
        return focused ?? document.body ?? document.documentElement;
      },
      configurable: true,
    },
    hasFocus: {
      value: function hasFocus() {
        return this === document && focused !== null;
      },
      writable: true,
      configurable: true,
    },
  });

  // --- Scripts and iframes, as the document gets them. ---
  const started = new WeakSet();
  const frameIds = new Map();  // iframe element -> the renderer's frame id

  // The line of the document on which a parsed inline script's text
  // starts, so that its errors name the document's lines as Chromium's do;
  // found in the page's text in document order (1 when it isn't there).
  let sourceFrom = 0;
  let sourceLine = 1;
  const lineOf = (text) => {
    const at = text === '' ? -1 : html.indexOf(text, sourceFrom);
    if (at < 0) return 1;
    for (let i = html.indexOf('\n', sourceFrom); i >= 0 && i < at; i = html.indexOf('\n', i + 1)) sourceLine++;
    sourceFrom = at;
    return sourceLine;
  };
  const runScript = (script, byParser) => {
    if (started.has(script)) return;
    started.add(script);
    const type = lower((script.getAttribute('type') ?? '').trim());
    if (type === 'module') {
      host.reportError(`Error: ${url}: module scripts are not supported; use a classic script`);
      return;
    }
    if (!kClassicScriptTypes.has(type)) return;  // data blocks, templates
    if (script.hasAttribute('src')) {
      const source = script.getAttribute('src');
      let target;
      try {
        target = new URL(source, document.baseURI).href;
      } catch (error) {
        script.dispatchEvent(new Event('error'));
        return;
      }
      let text;
      try {
        text = host.fetch(target);
      } catch (error) {
        host.reportError(`Error: ${error.message} (the src of a script in ${url})`);
        script.dispatchEvent(new Event('error'));
        return;
      }
      document._currentScript = script;
      host.runScript(text, target, byParser);
      document._currentScript = null;
      script.dispatchEvent(new Event('load'));
      return;
    }
    document._currentScript = script;
    host.runScript(script.textContent, url, byParser, byParser ? lineOf(script.textContent) : 1);
    document._currentScript = null;
  };
  const startFrame = (iframe) => {
    if (started.has(iframe)) return;
    started.add(iframe);
    const source = iframe.getAttribute('src');
    const srcdoc = iframe.getAttribute('srcdoc');
    let target = 'about:blank';
    if (srcdoc !== null) {
      // srcdoc wins over src; its document has the parent's origin.
      target = 'about:srcdoc';
    } else if (source !== null && source.trim() !== '') {
      try {
        target = new URL(source.trim(), document.baseURI).href;
      } catch (ignored) {
        target = 'about:blank';  // a URL that does not parse loads nothing
      }
      // A javascript: URL is not run: the frame stays empty.
      if (target.startsWith('javascript:')) target = 'about:blank';
    }
    frameIds.set(iframe, host.createFrame(target, iframe.getAttribute('name') ?? '', srcdoc ?? ''));
  };
  // An iframe's window and document, while its frame has one.
  Object.defineProperties(impl.HTMLIFrameElement.prototype, {
    contentWindow: {
      get() {
        const id = frameIds.get(this);
        return id === undefined ? null : host.frameWindow(id);
      },
      configurable: true,
    },
    contentDocument: {
      get() {
        const window = this.contentWindow;
        try {
          return window ? window.document : null;
        } catch (ignored) {
          return null;  // another origin's
        }
      },
      configurable: true,
    },
  });
  const start = (node) => {
    if (node.nodeType !== 1) return;
    const name = node.nodeName.toLowerCase();
    const found = name === 'script' || name === 'iframe' ? [node] : [];
    found.push(...elementsNamed(node, ['script', 'iframe']));
    for (const element of found) {
      if (!element.isConnected) continue;
      if (element.tagName === 'SCRIPT') {
        runScript(element);
      } else {
        startFrame(element);
      }
    }
  };
  Object.defineProperty(Document.prototype, 'currentScript', {
    get() {
      return this._currentScript ?? null;
    },
    configurable: true,
  });

  // Children inserted or removed outside the document (the patched domino
  // calls this): for custom elements in shadow trees and for observers of
  // nodes that are not in the document.
  document._unrootedMutation = (type, target, node) => {
    const mutation = { type, target, node };
    elements.onMutation(mutation);
    observers.onMutation(mutation);
  };
  document._setMutationHandler((mutation) => {
    elements.onMutation(mutation);
    observers.onMutation(mutation);
    if (mutation.type === 6 /* INSERT */) {
      start(mutation.node);
    } else if (mutation.type === 4 /* REMOVE */) {
      const node = mutation.node;
      // The focused element or an ancestor of it goes: focus leaves every
      // element, without blur events (as Blink does).
      if (focused && (node === focused || node.contains(focused))) {
        focused = null;
        host.focusChanged(null);
      }
      if (node.nodeType === 1) {
        const frames = node.tagName === 'IFRAME' ? [node] : elementsNamed(node, ['iframe']);
        for (const iframe of frames) {
          const id = frameIds.get(iframe);
          if (id === undefined) continue;
          frameIds.delete(iframe);
          started.delete(iframe);
          host.removeFrame(id);
        }
      }
    }
  });

  const cssEscapeMessage = (selector) => JSON.stringify(String(selector));
  // A user's actions (user_actions.js), made the first time a user acts,
  // with the environment's definitions as they are now.
  const definitions = userAgentDefinitions(global, document, impl);
  let userActions = null;
  const userAction = function userAction(action, selector, args) {
    userActions ??= load('actions').makeUserActions({
      global, document, impl, url, isFocusable, isTextControl, isContentEditable, definitions,
      reportError: (text) => host.reportError(text),
      forms: {
        activate: (element, event) => ensureForms().activate(element, event, true),
        implicitSubmission: (field) => ensureForms().enterInField(field),
      },
    });
    return userActions(action, selector, args);
  };
  // The focus model calls this as `element` is about to lose the focus: only
  // a user's edits need it.
  userAction.beforeBlur = (element) => {
    if (userActions) userActions.beforeBlur(element);
  };
  // HTML's "report an exception": an ErrorEvent "error" at the window, its
  // message in Chromium's words; true when the page cancelled it. An Error
  // tells where it was made; another value where it was thrown (`source`,
  // `line`, `column`, from the renderer: empty when the DOM's own code
  // rethrew it).
  const errorText = (error) => {
    try {
      return String(error);
    } catch (ignored) {
      return 'exception';  // a value whose conversion throws
    }
  };
  // Promises handed over as rejected with no handler: waiting for their
  // event's task, and those whose event was fired.
  const rejections = { pending: new WeakSet(), notified: new WeakSet() };
  const fireErrorEvent = (error, source, line, column) => {
    const isError = error !== null && typeof error === 'object' && Object.prototype.toString.call(error) === '[object Error]';
    const own = isError && typeof error.fileName === 'string';
    let filename = own ? error.fileName : String(source ?? '');
    if (/^pellucid-dom[-\w]*\.js$/.test(filename)) filename = '';
    const event = new classes.ErrorEvent('error', {
      cancelable: true,
      message: 'Uncaught ' + errorText(error),
      filename,
      lineno: filename === '' ? 0 : own ? error.lineNumber : line,
      colno: filename === '' ? 0 : own ? error.columnNumber : column,
      error,
    });
    global._dispatchEvent(event, true);
    return event.defaultPrevented;
  };
  // reportError(): the same for a value the page hands over; not cancelled,
  // it is reported as uncaught.
  defineValue('reportError', function reportError(error) {
    if (arguments.length === 0) {
      throw new TypeError("Failed to execute 'reportError' on 'Window': 1 argument required, but only 0 present.");
    }
    if (!fireErrorEvent(error, '', 0, 0)) host.reportException(error, true);
  });
  return {
    reportException: fireErrorEvent,
    // A promise rejected with no handler once the promise jobs had run:
    // an "unhandledrejection" event at the window, in a task of its own as
    // in Chromium, unless it has a handler by then; not cancelled, the
    // rejection is reported as uncaught. A handler that comes after the
    // event (`handled`): "rejectionhandled", in a task too.
    reportRejection(promise, reason, handled) {
      if (handled) {
        if (rejections.pending.delete(promise)) return;
        if (!rejections.notified.delete(promise)) return;
        global.setTimeout(() => {
          global._dispatchEvent(new classes.PromiseRejectionEvent('rejectionhandled', { promise, reason }), true);
        }, 0);
        return;
      }
      rejections.pending.add(promise);
      global.setTimeout(() => {
        if (!rejections.pending.delete(promise)) return;
        rejections.notified.add(promise);
        const event = new classes.PromiseRejectionEvent('unhandledrejection', { cancelable: true, promise, reason });
        global._dispatchEvent(event, true);
        if (!event.defaultPrevented) host.reportException(reason, true);
      }, 0);
    },
    // Runs the parsed document's scripts and starts its frames, in
    // document order; then DOMContentLoaded.
    load() {
      document.readyState = 'loading';
      for (const element of elementsNamed(document, ['script', 'iframe'])) {
        if (!element.isConnected) continue;
        if (element.tagName === 'SCRIPT') {
          runScript(element, true);
        } else {
          startFrame(element);
        }
      }
      document.readyState = 'interactive';
      document._dispatchEvent(new Event('readystatechange'), true);
      document._dispatchEvent(new Event('DOMContentLoaded', { bubbles: true }), true);
      global._dispatchEvent(new Event('DOMContentLoaded'), true);
    },
    // The document and its frames have loaded.
    fireLoad() {
      document.readyState = 'complete';
      document._dispatchEvent(new Event('readystatechange'), true);
      global._dispatchEvent(new Event('load'), true);
    },
    // The document of the child frame `id` has loaded: its <iframe> fires
    // load (HTML's "iframe load event steps").
    frameLoaded(id) {
      for (const [iframe, frameId] of frameIds) {
        if (frameId === id) {
          iframe._dispatchEvent(new Event('load'), true);
          return;
        }
      }
    },
    // A document that was never parsed from a page (about:blank, or a page
    // script that touched `document`): it is complete at once.
    markLoaded() {
      document.readyState = 'complete';
    },
    // Focus moved to another frame.
    clearFocus() {
      unfocus(null, true);
    },
    // A scenario step: focus the first element matching `selector`. Returns
    // an error text, or '' when the element took the focus.
    focusSelector(selector) {
      let element;
      try {
        element = document.querySelector(selector);
      } catch (error) {
        return `${cssEscapeMessage(selector)} is not a valid selector (${error.message})`;
      }
      if (!element) return `no element matches ${cssEscapeMessage(selector)} in ${url}`;
      if (!isFocusable(element)) {
        return `the element that ${cssEscapeMessage(selector)} matches (<${lower(element.tagName)}>) can't take the focus`;
      }
      element.focus();
      return '';
    },
    // A scenario step: a user's action (user_actions.js) on the first
    // element matching `selector`. Returns an error text, or ''.
    userAction,
    // CefDOMNode over an element: `what` names the method.
    node(element, what, argument) {
      switch (what) {
        case 'isEditable':
          return isEditable(element);
        case 'isFormControl':
          return element.nodeType === 1 && kFormControls.has(element.tagName);
        case 'formControlType':
          return element.nodeType === 1 && kFormControls.has(element.tagName) ? formControlType(element) : '';
        case 'nodeType':
          return element.nodeType;
        case 'name':
          return element.nodeName;
        case 'tagName':
          return element.nodeType === 1 ? element.tagName : '';
        case 'value':
          return element.nodeType === 1 ? String(element.value ?? '') : String(element.nodeValue ?? '');
        case 'hasAttributes':
          return element.nodeType === 1 && element.attributes.length > 0;
        case 'hasAttribute':
          return element.nodeType === 1 && element.hasAttribute(argument);
        case 'attribute':
          return element.nodeType === 1 ? element.getAttribute(argument) ?? '' : '';
        case 'innerText':
          return String(element.textContent ?? '');
        case 'markup':
          return element.nodeType === 1 ? element.outerHTML : String(element.nodeValue ?? '');
        default:
          return undefined;
      }
    },
  };
};
