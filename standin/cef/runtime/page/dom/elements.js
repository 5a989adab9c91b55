// What elements and nodes have in a browser and domino has not: dataset,
// getRootNode, append / prepend / replaceChildren, shadow roots,
// adoptable style sheets, custom elements with their lifecycle callbacks,
// contentEditable reflected, rectangles of the fixed viewport, animate(),
// event handler content attributes (onclick="...") and the window's
// handlers (window.onload, <body onload>).

import { DOMException } from './web_globals.js';

// The window's event handlers, which <body> reflects.
const kWindowHandlerEvents = [
  'afterprint', 'beforeprint', 'beforeunload', 'blur', 'error', 'focus', 'hashchange', 'languagechange',
  'load', 'message', 'messageerror', 'offline', 'online', 'pagehide', 'pageshow', 'popstate',
  'rejectionhandled', 'resize', 'scroll', 'storage', 'unhandledrejection', 'unload',
];
// Handlers every element has, besides domino's list.
const kMoreElementHandlerEvents = [
  'beforeinput', 'focusin', 'focusout', 'pointerdown', 'pointerup', 'pointermove', 'pointerover',
  'pointerout', 'pointerenter', 'pointerleave', 'mouseenter', 'mouseleave', 'wheel', 'animationend',
  'transitionend', 'formdata', 'toggle', 'touchstart', 'touchend', 'touchmove',
];
// Elements that may host a shadow tree, besides custom elements.
const kShadowHosts = new Set([
  'article', 'aside', 'blockquote', 'body', 'div', 'footer', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6',
  'header', 'main', 'nav', 'p', 'section', 'span',
]);
const kReservedNames = new Set([
  'annotation-xml', 'color-profile', 'font-face', 'font-face-src', 'font-face-uri', 'font-face-format',
  'font-face-name', 'missing-glyph',
]);

function isValidCustomElementName(name) {
  return /^[a-z][-.0-9_a-z\u00b7\u00c0-\uffff]*-[-.0-9_a-z\u00b7\u00c0-\uffff]*$/.test(name) && !kReservedNames.has(name);
}

function handlerProperty(get, set) {
  return {
    get,
    set(value) {
      set.call(this, typeof value === 'function' || (value !== null && typeof value === 'object') ? value : null);
    },
    enumerable: true,
    configurable: true,
  };
}

export function installElements(global, defineValue, document, impl, host, EventHandlerBuilder, rectangle) {
  const { Node, Element, HTMLElement, DocumentFragment, Document } = impl;
  const reportException = (error) => host.reportException(error);

  // --- Event handler content attributes: compiled as HTML does, with the
  // document, the form and the element on the scope chain. ---
  EventHandlerBuilder.compile = (body, doc, form, element) => {
    if (body === null || body === undefined) return null;
    try {
      const make = new global.Function('document', 'form', 'element',
        `with (document) with (form) with (element) return function (event) {\n${body}\n};`);
      return make.call(element, doc, form, element);
    } catch (error) {
      reportException(error);
      return null;
    }
  };
  const windowHandler = (type) => handlerProperty(
    () => impl.EventTarget.prototype._getEventHandler.call(global, type),
    (value) => impl.EventTarget.prototype._setEventHandler.call(global, type, value));
  for (const type of kWindowHandlerEvents) {
    const property = windowHandler(type);
    Object.defineProperty(global, 'on' + type, property);
    Object.defineProperty(impl.HTMLBodyElement.prototype, 'on' + type, property);
  }
  for (const type of kMoreElementHandlerEvents) {
    const property = handlerProperty(
      function get() {
        return this._getEventHandler(type);
      },
      function set(value) {
        this._setEventHandler(type, value);
      });
    for (const prototype of [HTMLElement.prototype, Document.prototype]) {
      if (!Object.prototype.hasOwnProperty.call(prototype, 'on' + type)) Object.defineProperty(prototype, 'on' + type, property);
    }
  }
  for (const type of ['click', 'input', 'change', 'submit', 'keydown', 'keyup', 'focus', 'blur']) {
    if (!Object.getOwnPropertyDescriptor(global, 'on' + type)) {
      Object.defineProperty(global, 'on' + type, windowHandler(type));
    }
  }

  // --- contentEditable, reflected. ---
  Object.defineProperty(HTMLElement.prototype, 'contentEditable', {
    get() {
      const value = this.getAttribute('contenteditable');
      if (value === null) return 'inherit';
      const state = value.toLowerCase();
      if (state === '' || state === 'true') return 'true';
      if (state === 'false' || state === 'plaintext-only') return state;
      return 'inherit';
    },
    set(value) {
      const state = String(value).toLowerCase();
      if (state === 'inherit') {
        this.removeAttribute('contenteditable');
      } else if (state === 'true' || state === 'false' || state === 'plaintext-only') {
        this.setAttribute('contenteditable', state);
      } else {
        throw new DOMException("Failed to set the 'contentEditable' property on 'HTMLElement': The value provided ('" +
          String(value) + "') is not one of 'true', 'false', 'plaintext-only', or 'inherit'.", 'SyntaxError');
      }
    },
    enumerable: true,
    configurable: true,
  });

  // --- dataset. ---
  const toAttribute = (key) => 'data-' + key.replace(/[A-Z]/g, (c) => '-' + c.toLowerCase());
  const toKey = (name) => name.slice(5).replace(/-([a-z])/g, (m, c) => c.toUpperCase());
  const datasets = new WeakMap();
  Object.defineProperty(HTMLElement.prototype, 'dataset', {
    get() {
      let dataset = datasets.get(this);
      if (dataset) return dataset;
      const element = this;
      const dataNames = () => Array.from(element.attributes, (a) => a.name).filter((n) => n.startsWith('data-'));
      dataset = new Proxy({}, {
        get: (target, key) => (typeof key === 'symbol' ? undefined : element.getAttribute(toAttribute(key)) ?? undefined),
        set: (target, key, value) => {
          if (typeof key === 'symbol') return false;
          if (/-[a-z]/.test(key)) {
            throw new DOMException(`Failed to set a named property on 'DOMStringMap': '${key}' is not a valid property name.`, 'SyntaxError');
          }
          element.setAttribute(toAttribute(key), String(value));
          return true;
        },
        has: (target, key) => typeof key !== 'symbol' && element.hasAttribute(toAttribute(key)),
        deleteProperty: (target, key) => {
          if (typeof key !== 'symbol') element.removeAttribute(toAttribute(key));
          return true;
        },
        ownKeys: () => dataNames().map(toKey),
        getOwnPropertyDescriptor: (target, key) => {
          if (typeof key === 'symbol' || !element.hasAttribute(toAttribute(key))) return undefined;
          return { value: element.getAttribute(toAttribute(key)), writable: true, enumerable: true, configurable: true };
        },
      });
      datasets.set(this, dataset);
      return dataset;
    },
    enumerable: true,
    configurable: true,
  });

  // --- Tree methods. ---
  const toNode = (doc, item) => (item !== null && typeof item === 'object' && typeof item.nodeType === 'number'
    ? item : doc.createTextNode(String(item)));
  const nodesToFragment = (parent, items) => {
    const doc = parent.nodeType === 9 ? parent : parent.ownerDocument;
    if (items.length === 1) return toNode(doc, items[0]);
    const fragment = doc.createDocumentFragment();
    for (const item of items) fragment.appendChild(toNode(doc, item));
    return fragment;
  };
  const parentMethods = {
    append(...items) {
      if (items.length > 0) this.appendChild(nodesToFragment(this, items));
    },
    prepend(...items) {
      if (items.length > 0) this.insertBefore(nodesToFragment(this, items), this.firstChild);
    },
    replaceChildren(...items) {
      const node = items.length > 0 ? nodesToFragment(this, items) : null;
      while (this.firstChild) this.removeChild(this.firstChild);
      if (node) this.appendChild(node);
    },
  };
  for (const prototype of [Element.prototype, DocumentFragment.prototype, Document.prototype]) {
    for (const [name, value] of Object.entries(parentMethods)) {
      if (!Object.prototype.hasOwnProperty.call(prototype, name)) {
        Object.defineProperty(prototype, name, { value, writable: true, configurable: true });
      }
    }
  }
  // Connected: in a document, also through the hosts of shadow trees (a
  // shadow root itself is connected when its host is).
  Object.defineProperty(Node.prototype, 'isConnected', {
    get() {
      return this.getRootNode({ composed: true }).nodeType === 9;
    },
    enumerable: true,
    configurable: true,
  });
  // A fragment (a shadow root among them) finds its elements by ID, as a
  // document does; the first in tree order wins.
  Object.defineProperty(DocumentFragment.prototype, 'getElementById', {
    value: function getElementById(id) {
      id = String(id);
      if (id === '') return null;
      for (let node = this.firstChild; node;) {
        if (node.nodeType === 1 && node.getAttribute('id') === id) return node;
        if (node.firstChild) {
          node = node.firstChild;
          continue;
        }
        while (node && node !== this && !node.nextSibling) node = node.parentNode;
        node = node && node !== this ? node.nextSibling : null;
      }
      return null;
    },
    writable: true,
    configurable: true,
  });
  Object.defineProperty(Node.prototype, 'getRootNode', {
    value: function getRootNode(options) {
      let node = this;
      for (;;) {
        while (node.parentNode) node = node.parentNode;
        if (node._shadowHost && options?.composed) {
          node = node._shadowHost;
          continue;
        }
        return node;
      }
    },
    writable: true,
    configurable: true,
  });

  // The document's base URL: its first <base href> resolved against the
  // document's URL (about:blank when it doesn't parse, as in Chromium),
  // else that URL; an about:blank or about:srcdoc frame falls back on its
  // parent's.
  Object.defineProperty(Node.prototype, 'baseURI', {
    get() {
      const doc = this.nodeType === 9 ? this : this.ownerDocument;
      let fallback = doc.URL;
      const view = doc.defaultView;
      if ((fallback === 'about:blank' || fallback === 'about:srcdoc') && view && view.parent !== view) {
        try {
          fallback = view.parent.document.baseURI;
        } catch (ignored) {
          // A parent of another origin: the document's own URL.
        }
      }
      // querySelector('base[href]'), without loading the selectors.
      const base = Array.from(doc.getElementsByTagName('base'))
        .find((e) => e.nodeName.toLowerCase() === 'base' && e.getAttribute('href') !== null);
      if (!base) return fallback;
      try {
        return new global.URL(base.getAttribute('href'), fallback).href;
      } catch (ignored) {
        return 'about:blank';
      }
    },
    enumerable: true,
    configurable: true,
  });

  // --- Style sheets that a page builds (adoptedStyleSheets). Their rules
  // are kept as text; nothing is styled. ---
  class CSSStyleSheet {
    #rules = [];
    constructor(options) {
      this.disabled = Boolean(options?.disabled);
      this.media = options?.media ?? '';
    }
    get cssRules() {
      return this.#rules.map((cssText) => ({ cssText }));
    }
    get rules() {
      return this.cssRules;
    }
    replaceSync(text) {
      this.#rules = String(text).split('}').map((r) => r.trim()).filter((r) => r !== '').map((r) => r + ' }');
    }
    replace(text) {
      this.replaceSync(text);
      return Promise.resolve(this);
    }
    insertRule(rule, index = 0) {
      if (index > this.#rules.length) {
        throw new DOMException(`Failed to execute 'insertRule' on 'CSSStyleSheet': The index provided (${index}) is larger than the maximum index (${this.#rules.length}).`, 'IndexSizeError');
      }
      this.#rules.splice(index, 0, String(rule));
      return index;
    }
    deleteRule(index) {
      this.#rules.splice(index, 1);
    }
  }
  defineValue('CSSStyleSheet', CSSStyleSheet);
  const adopted = new WeakMap();
  const adoptedProperty = {
    get() {
      if (!adopted.has(this)) adopted.set(this, []);
      return adopted.get(this);
    },
    set(sheets) {
      const list = Array.from(sheets);
      if (list.some((sheet) => !(sheet instanceof CSSStyleSheet))) {
        throw new TypeError("Failed to set the 'adoptedStyleSheets' property: Failed to convert value to 'CSSStyleSheet'.");
      }
      adopted.set(this, list);
    },
    enumerable: true,
    configurable: true,
  };
  Object.defineProperty(Document.prototype, 'adoptedStyleSheets', adoptedProperty);

  // --- Shadow roots: a fragment with a host, not part of the document's
  // tree (its nodes are not connected). ---
  function ShadowRoot() {
    throw new TypeError("Failed to construct 'ShadowRoot': Illegal constructor");
  }
  ShadowRoot.prototype = Object.create(DocumentFragment.prototype, {
    constructor: { value: ShadowRoot, writable: true, configurable: true },
    host: {
      get() {
        return this._shadowHost;
      },
      configurable: true,
    },
    mode: {
      get() {
        return this._shadowMode;
      },
      configurable: true,
    },
    delegatesFocus: { value: false, writable: true, configurable: true },
    innerHTML: {
      get() {
        return Array.from(this.childNodes, (n) => (n.nodeType === 1 ? n.outerHTML : n.nodeType === 3 ? n.textContent : '')).join('');
      },
      set(html) {
        const template = this.ownerDocument.createElement('template');
        template.innerHTML = html === null ? '' : String(html);
        this.replaceChildren(template.content);
      },
      configurable: true,
    },
    activeElement: {
      get() {
        return null;
      },
      configurable: true,
    },
    adoptedStyleSheets: adoptedProperty,
  });
  defineValue('ShadowRoot', ShadowRoot);
  const shadowRoots = new WeakMap();
  Object.defineProperties(Element.prototype, {
    attachShadow: {
      value: function attachShadow(init) {
        const mode = init?.mode;
        if (mode !== 'open' && mode !== 'closed') {
          throw new TypeError("Failed to execute 'attachShadow' on 'Element': Failed to read the 'mode' property from 'ShadowRootInit': The provided value '" + String(mode) + "' is not a valid enum value of type ShadowRootMode.");
        }
        const name = this.localName;
        if (this.namespaceURI !== 'http://www.w3.org/1999/xhtml' || (!kShadowHosts.has(name) && !isValidCustomElementName(name))) {
          throw new DOMException("Failed to execute 'attachShadow' on 'Element': This element does not support attachShadow", 'NotSupportedError');
        }
        if (shadowRoots.has(this)) {
          throw new DOMException("Failed to execute 'attachShadow' on 'Element': Shadow root cannot be created on a host which already hosts a shadow tree.", 'NotSupportedError');
        }
        const root = this.ownerDocument.createDocumentFragment();
        Object.setPrototypeOf(root, ShadowRoot.prototype);
        Object.defineProperties(root, {
          _shadowHost: { value: this },
          _shadowMode: { value: mode },
        });
        shadowRoots.set(this, root);
        return root;
      },
      writable: true,
      configurable: true,
    },
    shadowRoot: {
      get() {
        const root = shadowRoots.get(this);
        return root && root.mode === 'open' ? root : null;
      },
      enumerable: true,
      configurable: true,
    },
  });

  // --- Rectangles of the fixed viewport: without layout, every element is
  // a box of no size at the origin. ---
  class DOMRectReadOnly {
    constructor(x = 0, y = 0, width = 0, height = 0) {
      Object.assign(this, rectangle(Number(x), Number(y), Number(width), Number(height)));
    }
    toJSON() {
      const { x, y, width, height, top, right, bottom, left } = this;
      return { x, y, width, height, top, right, bottom, left };
    }
    static fromRect(r) {
      return new this(r?.x, r?.y, r?.width, r?.height);
    }
  }
  class DOMRect extends DOMRectReadOnly {}
  defineValue('DOMRectReadOnly', DOMRectReadOnly);
  defineValue('DOMRect', DOMRect);
  const elementMethods = {
    getBoundingClientRect() {
      return new DOMRect(0, 0, 0, 0);
    },
    getClientRects() {
      return [];
    },
    scrollIntoView() {},
    scrollTo() {},
    scroll() {},
    scrollBy() {},
    // An animation that plays on the virtual clock and then finishes.
    animate(keyframes, options) {
      const duration = Number(typeof options === 'number' ? options : options?.duration ?? 0) || 0;
      let resolveFinished;
      const animation = new impl.EventTarget();
      const finished = new Promise((resolve) => {
        resolveFinished = resolve;
      });
      let timer = null;
      Object.assign(animation, {
        playState: 'running',
        finished,
        onfinish: null,
        oncancel: null,
        effect: { target: this, getKeyframes: () => [].concat(keyframes ?? []) },
        cancel() {
          if (timer !== null) global.clearTimeout(timer);
          animation.playState = 'idle';
        },
        finish() {
          if (timer !== null) global.clearTimeout(timer);
          done();
        },
        play() {},
        pause() {
          animation.playState = 'paused';
        },
        reverse() {},
      });
      const done = () => {
        timer = null;
        animation.playState = 'finished';
        resolveFinished(animation);
        if (typeof animation.onfinish === 'function') animation.onfinish({ type: 'finish', target: animation });
      };
      timer = global.setTimeout(done, duration);
      return animation;
    },
    getAnimations() {
      return [];
    },
  };
  for (const [name, value] of Object.entries(elementMethods)) {
    Object.defineProperty(Element.prototype, name, { value, writable: true, configurable: true });
  }
  for (const name of ['offsetWidth', 'offsetHeight', 'offsetTop', 'offsetLeft', 'clientWidth', 'clientHeight',
    'clientTop', 'clientLeft', 'scrollWidth', 'scrollHeight', 'scrollTop', 'scrollLeft']) {
    if (!(name in Element.prototype)) {
      Object.defineProperty(Element.prototype, name, { get: () => 0, set() {}, configurable: true });
    }
  }
  Object.defineProperty(HTMLElement.prototype, 'offsetParent', { get: () => null, configurable: true });
  Object.defineProperty(HTMLElement.prototype, 'innerText', {
    get() {
      return this.textContent;
    },
    set(text) {
      this.textContent = text === null ? '' : String(text);
    },
    configurable: true,
  });

  // --- Custom elements. An element is upgraded when it is created by
  // createElement or `new`, when it is connected, or when its name is
  // defined while it is connected; the callbacks run synchronously with
  // the change that causes them. ---
  const definitions = new Map();  // name -> definition
  const byConstructor = new Map();  // constructor -> definition
  const whenDefined = new Map();  // name -> { promise, resolve }
  const upgraded = new WeakSet();
  let upgradeCandidate = null;

  function HTMLElementConstructor() {
    const definition = new.target && byConstructor.get(new.target);
    if (!definition) throw new TypeError("Failed to construct 'HTMLElement': Illegal constructor");
    let element = upgradeCandidate;
    upgradeCandidate = null;
    if (!element) {
      element = createElementOriginal.call(document, definition.name);
      upgraded.add(element);
    }
    Object.setPrototypeOf(element, new.target.prototype);
    return element;
  }
  HTMLElementConstructor.prototype = HTMLElement.prototype;
  defineValue('HTMLElement', HTMLElementConstructor);

  const call = (element, name, args) => {
    const definition = definitions.get(element.localName);
    const callback = definition && definition.callbacks[name];
    if (typeof callback !== 'function') return;
    try {
      callback.apply(element, args);
    } catch (error) {
      reportException(error);
    }
  };
  function upgrade(element) {
    const definition = definitions.get(element.localName);
    if (!definition || upgraded.has(element)) return;
    upgraded.add(element);
    upgradeCandidate = element;
    try {
      Reflect.construct(definition.constructor, []);
    } catch (error) {
      reportException(error);
    } finally {
      upgradeCandidate = null;
    }
    for (const name of definition.observedAttributes) {
      if (element.hasAttribute(name)) call(element, 'attributeChangedCallback', [name, null, element.getAttribute(name), null]);
    }
    if (element.isConnected) call(element, 'connectedCallback', []);
  }
  const createElementOriginal = Document.prototype.createElement;
  Object.defineProperty(Document.prototype, 'createElement', {
    value: function createElement(name, options) {
      const element = createElementOriginal.call(this, name, options);
      if (this === document && definitions.has(element.localName)) upgrade(element);
      return element;
    },
    writable: true,
    configurable: true,
  });
  // Elements that the parser (innerHTML, insertAdjacentHTML) or a clone
  // (cloneNode, importNode) makes in the page's document are upgraded at
  // the end of the call, connected or not, as in Chromium; a template's
  // contents belong to a document of their own and stay as they are. An
  // element that was there before the call is left alone.
  // Without a definition (or within such a call) the call is made as it
  // is, allocating nothing.
  let making = 0;
  const makes = () => definitions.size > 0 && making === 0;
  const upgradeMade = (container, run, self, a, b) => {
    const before = new Set(container ? customIn(container) : []);
    making++;
    let result;
    try {
      result = run.call(self, a, b);
    } finally {
      making--;
    }
    const made = container ?? result;
    if (!made || typeof made.nodeType !== 'number') return result;
    for (const element of customIn(made)) {
      if (!before.has(element) && !upgraded.has(element) && element.ownerDocument === document) upgrade(element);
    }
    return result;
  };
  const innerHtmlPrototypes = [Element.prototype, HTMLElement.prototype, ShadowRoot.prototype];
  for (const prototype of innerHtmlPrototypes) {
    const descriptor = Object.getOwnPropertyDescriptor(prototype, 'innerHTML');
    if (!descriptor || !descriptor.set) continue;
    const set = descriptor.set;
    Object.defineProperty(prototype, 'innerHTML', {
      ...descriptor,
      set(html) {
        if (makes()) upgradeMade(this, set, this, html);
        else set.call(this, html);
      },
    });
  }
  const insertAdjacentHTML = Element.prototype.insertAdjacentHTML;
  Object.defineProperty(Element.prototype, 'insertAdjacentHTML', {
    value: function (position, text) {
      if (!makes()) return insertAdjacentHTML.call(this, position, text);
      const outside = /^(beforebegin|afterend)$/i.test(String(position));
      return upgradeMade(outside ? this.parentNode : this, insertAdjacentHTML, this, position, text);
    },
    writable: true,
    configurable: true,
  });
  for (const [prototype, name] of [[Node.prototype, 'cloneNode'], [Element.prototype, 'cloneNode'],
    [Document.prototype, 'importNode']]) {
    const original = prototype[name];
    Object.defineProperty(prototype, name, {
      value: function (a, b) {
        return makes() ? upgradeMade(null, original, this, a, b) : original.call(this, a, b);
      },
      writable: true,
      configurable: true,
    });
  }
  // The defined elements among `node` and its shadow-including
  // descendants (into every shadow tree, open or closed), in
  // shadow-including tree order: a host, its shadow tree, its children.
  const customIn = (node, only) => {
    if (![1, 9, 11].includes(node.nodeType) || definitions.size === 0) return [];
    const found = [];
    const pending = [node];
    while (pending.length > 0) {
      const next = pending.pop();
      if (next.nodeType === 1 && (only ? next.localName === only : definitions.has(next.localName))) found.push(next);
      const children = [];
      const shadow = next.nodeType === 1 ? shadowRoots.get(next) : undefined;
      if (shadow) children.push(shadow);
      for (let child = next.firstChild; child; child = child.nextSibling) {
        if (child.nodeType === 1) children.push(child);
      }
      for (let i = children.length - 1; i >= 0; i--) pending.push(children[i]);
    }
    return found;
  };
  class CustomElementRegistry {
    define(name, constructor, options) {
      name = String(name);
      if (typeof constructor !== 'function') {
        throw new TypeError("Failed to execute 'define' on 'CustomElementRegistry': The provided callback is not a function.");
      }
      if (!isValidCustomElementName(name)) {
        throw new DOMException(`Failed to execute 'define' on 'CustomElementRegistry': "${name}" is not a valid custom element name`, 'SyntaxError');
      }
      if (definitions.has(name)) {
        throw new DOMException(`Failed to execute 'define' on 'CustomElementRegistry': the name "${name}" has already been used with this registry`, 'NotSupportedError');
      }
      if (byConstructor.has(constructor)) {
        throw new DOMException("Failed to execute 'define' on 'CustomElementRegistry': this constructor has already been used with this registry", 'NotSupportedError');
      }
      void options;
      const prototype = constructor.prototype;
      const callbacks = {};
      for (const key of ['connectedCallback', 'disconnectedCallback', 'adoptedCallback', 'attributeChangedCallback']) {
        callbacks[key] = prototype[key];
      }
      const observed = callbacks.attributeChangedCallback ? constructor.observedAttributes : undefined;
      const definition = {
        name, constructor, callbacks,
        observedAttributes: observed === undefined ? [] : Array.from(observed, String),
      };
      definitions.set(name, definition);
      byConstructor.set(constructor, definition);
      for (const element of customIn(document, name)) upgrade(element);
      const waiting = whenDefined.get(name);
      if (waiting) waiting.resolve(constructor);
    }
    get(name) {
      return definitions.get(String(name))?.constructor;
    }
    whenDefined(name) {
      name = String(name);
      if (!isValidCustomElementName(name)) {
        return Promise.reject(new DOMException(`Failed to execute 'whenDefined' on 'CustomElementRegistry': "${name}" is not a valid custom element name`, 'SyntaxError'));
      }
      if (definitions.has(name)) return Promise.resolve(definitions.get(name).constructor);
      if (!whenDefined.has(name)) {
        let resolve;
        const promise = new Promise((r) => {
          resolve = r;
        });
        whenDefined.set(name, { promise, resolve });
      }
      return whenDefined.get(name).promise;
    }
    upgrade(root) {
      for (const element of customIn(root)) upgrade(element);
    }
  }
  defineValue('CustomElementRegistry', CustomElementRegistry);
  Object.defineProperty(global, 'customElements', {
    value: new CustomElementRegistry(),
    enumerable: true,
    configurable: true,
  });

  // What the document's mutation handler passes on, and the insertions and
  // removals outside the document: those of a shadow tree connect and
  // disconnect its elements when its host is connected.
  const onMutation = (mutation) => {
    if (definitions.size === 0) return;
    switch (mutation.type) {
      case 6 /* INSERT */:
        if (!mutation.node.isConnected) break;
        for (const element of customIn(mutation.node)) {
          if (upgraded.has(element)) call(element, 'connectedCallback', []);
          else upgrade(element);
        }
        break;
      case 4 /* REMOVE */:
        if (!mutation.target || !mutation.target.isConnected) break;
        for (const element of customIn(mutation.node)) {
          if (upgraded.has(element)) call(element, 'disconnectedCallback', []);
        }
        break;
      case 2 /* ATTR */:
      case 3 /* REMOVE_ATTR */: {
        const element = mutation.target;
        if (!element) break;
        const definition = definitions.get(element.localName);
        const name = mutation.attr.localName;
        if (!definition || !upgraded.has(element) || !definition.observedAttributes.includes(name)) break;
        const removed = mutation.type === 3;
        call(element, 'attributeChangedCallback',
          [name, removed ? mutation.attr.value : mutation.oldValue ?? null, removed ? null : mutation.attr.value, null]);
        break;
      }
      default:
        break;
    }
  };
  return { onMutation };
}
