// The globals of a window that are not the document's: DOMException,
// navigator, text encoding, base64, crypto (seeded per run), storage (per
// origin and per run), AbortController, history, the fixed viewport
// (innerWidth, matchMedia, screen, scrolling), CSS, structuredClone (the
// engine's), MessageChannel, and frames and idle periods on the renderer's
// virtual clock.
//
// The viewport is fixed: 800 x 600 CSS pixels at a device pixel ratio of 1,
// what headless Chromium gives a page by default, and nothing scrolls.

export const kViewportWidth = 800;
export const kViewportHeight = 600;
// A frame every 1000/60 ms of the virtual clock, as a 60 Hz display paints.
const kFrameIntervalMs = 1000 / 60;
const kIdleDeadlineMs = 50;

// Chromium 108 on Windows, as CEF 5359 reports itself.
const kUserAgent =
  'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/108.0.0.0 Safari/537.36';

// The window's DOMException (the script engine's, which its own errors
// use), set when the globals are installed.
// eslint-disable-next-line import/no-mutable-exports
export let DOMException = null;

// --- Text encoding: UTF-8 only, as TextEncoder has it; TextDecoder knows
// UTF-8 and its labels. ---

class TextEncoder {
  get encoding() {
    return 'utf-8';
  }
  encode(input = '') {
    const text = String(input);
    const bytes = [];
    for (let i = 0; i < text.length; i++) {
      let code = text.charCodeAt(i);
      if (code >= 0xd800 && code <= 0xdbff && i + 1 < text.length) {
        const next = text.charCodeAt(i + 1);
        if (next >= 0xdc00 && next <= 0xdfff) {
          code = 0x10000 + ((code - 0xd800) << 10) + (next - 0xdc00);
          i++;
        }
      }
      if (code >= 0xd800 && code <= 0xdfff) code = 0xfffd;  // a lone surrogate
      if (code < 0x80) {
        bytes.push(code);
      } else if (code < 0x800) {
        bytes.push(0xc0 | (code >> 6), 0x80 | (code & 63));
      } else if (code < 0x10000) {
        bytes.push(0xe0 | (code >> 12), 0x80 | ((code >> 6) & 63), 0x80 | (code & 63));
      } else {
        bytes.push(0xf0 | (code >> 18), 0x80 | ((code >> 12) & 63), 0x80 | ((code >> 6) & 63), 0x80 | (code & 63));
      }
    }
    return new Uint8Array(bytes);
  }
  encodeInto(input, destination) {
    const bytes = this.encode(input);
    // Whole characters only.
    let written = Math.min(bytes.length, destination.length);
    while (written > 0 && written < bytes.length && (bytes[written] & 0xc0) === 0x80) written--;
    destination.set(bytes.subarray(0, written));
    let read = 0;
    for (let counted = 0; counted < written; read++) {
      const code = String(input).codePointAt(read);
      counted += code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
      if (code >= 0x10000) read++;
    }
    return { read, written };
  }
}

const kUtf8Labels = new Set(['unicode-1-1-utf-8', 'unicode11utf8', 'unicode20utf8', 'utf-8', 'utf8', 'x-unicode20utf8']);

function toBytes(input) {
  if (input === undefined) return new Uint8Array(0);
  if (input instanceof ArrayBuffer) return new Uint8Array(input);
  if (ArrayBuffer.isView(input)) return new Uint8Array(input.buffer, input.byteOffset, input.byteLength);
  throw new TypeError("Failed to execute 'decode' on 'TextDecoder': The provided value is not of type '(ArrayBuffer or ArrayBufferView)'.");
}

class TextDecoder {
  #fatal;
  #ignoreBOM;
  constructor(label = 'utf-8', options = {}) {
    const name = String(label).trim().toLowerCase();
    if (!kUtf8Labels.has(name)) {
      throw new RangeError(`Failed to construct 'TextDecoder': The encoding label provided ('${label}') is invalid.`);
    }
    this.#fatal = Boolean(options?.fatal);
    this.#ignoreBOM = Boolean(options?.ignoreBOM);
  }
  get encoding() {
    return 'utf-8';
  }
  get fatal() {
    return this.#fatal;
  }
  get ignoreBOM() {
    return this.#ignoreBOM;
  }
  decode(input) {
    const bytes = toBytes(input);
    let out = '';
    let i = 0;
    if (!this.#ignoreBOM && bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) i = 3;
    const bad = () => {
      if (this.#fatal) throw new TypeError("Failed to execute 'decode' on 'TextDecoder': The encoded data was not valid for encoding utf-8");
      out += '\ufffd';
    };
    while (i < bytes.length) {
      const lead = bytes[i];
      if (lead < 0x80) {
        out += String.fromCharCode(lead);
        i++;
        continue;
      }
      let need = 0;
      let code = 0;
      let lower = 0x80;
      let upper = 0xbf;
      if (lead >= 0xc2 && lead <= 0xdf) {
        need = 1;
        code = lead & 0x1f;
      } else if (lead >= 0xe0 && lead <= 0xef) {
        need = 2;
        code = lead & 0xf;
        if (lead === 0xe0) lower = 0xa0;
        if (lead === 0xed) upper = 0x9f;
      } else if (lead >= 0xf0 && lead <= 0xf4) {
        need = 3;
        code = lead & 0x7;
        if (lead === 0xf0) lower = 0x90;
        if (lead === 0xf4) upper = 0x8f;
      } else {
        bad();
        i++;
        continue;
      }
      let k = 1;
      for (; k <= need; k++) {
        const next = bytes[i + k];
        if (next === undefined || next < lower || next > upper) break;
        lower = 0x80;
        upper = 0xbf;
        code = (code << 6) | (next & 0x3f);
      }
      if (k <= need) {
        bad();
        i += k;
        continue;
      }
      out += String.fromCodePoint(code);
      i += need + 1;
    }
    return out;
  }
}

// --- Base64, as HTML's forgiving base64. ---

const kBase64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';

function invalidCharacter(method, what) {
  return new DOMException(`Failed to execute '${method}' on 'Window': ${what}`, 'InvalidCharacterError');
}

function btoa(data) {
  if (arguments.length === 0) throw new TypeError("Failed to execute 'btoa' on 'Window': 1 argument required, but only 0 present.");
  const text = String(data);
  if (/[^\u0000-\u00ff]/.test(text)) {
    throw invalidCharacter('btoa', 'The string to be encoded contains characters outside of the Latin1 range.');
  }
  let out = '';
  for (let i = 0; i < text.length; i += 3) {
    const a = text.charCodeAt(i);
    const b = i + 1 < text.length ? text.charCodeAt(i + 1) : NaN;
    const c = i + 2 < text.length ? text.charCodeAt(i + 2) : NaN;
    out += kBase64[a >> 2] + kBase64[((a & 3) << 4) | (Number.isNaN(b) ? 0 : b >> 4)];
    out += Number.isNaN(b) ? '=' : kBase64[((b & 15) << 2) | (Number.isNaN(c) ? 0 : c >> 6)];
    out += Number.isNaN(c) ? '=' : kBase64[c & 63];
  }
  return out;
}

function atob(data) {
  if (arguments.length === 0) throw new TypeError("Failed to execute 'atob' on 'Window': 1 argument required, but only 0 present.");
  let text = String(data).replace(/[\t\n\f\r ]/g, '');
  if (text.length % 4 === 0) text = text.replace(/==?$/, '');
  if (text.length % 4 === 1 || /[^A-Za-z0-9+/]/.test(text)) {
    throw invalidCharacter('atob', 'The string to be decoded is not correctly encoded.');
  }
  let out = '';
  let buffer = 0;
  let bits = 0;
  for (const c of text) {
    buffer = (buffer << 6) | kBase64.indexOf(c);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += String.fromCharCode((buffer >> bits) & 0xff);
    }
  }
  return out;
}

// --- Storage: the renderer keeps each area's entries (per origin, and for
// sessionStorage per browser too); this object is a view of them. ---

const storageAreas = new WeakMap();  // a Storage -> its renderer calls

function makeStorage(host, area) {
  const call = (...args) => host.storage(area, ...args);
  const proxy = new Proxy(Object.create(Storage.prototype), {
    get(target, key, receiver) {
      if (typeof key === 'symbol' || key in Storage.prototype) return Reflect.get(target, key, receiver);
      const value = call('get', key);
      return value === null ? undefined : value;
    },
    set(target, key, value) {
      if (typeof key === 'symbol') return Reflect.set(target, key, value);
      call('set', key, String(value));
      return true;
    },
    has(target, key) {
      return typeof key === 'symbol' ? key in target : key in Storage.prototype || call('get', key) !== null;
    },
    deleteProperty(target, key) {
      if (typeof key !== 'symbol') call('remove', key);
      return true;
    },
    ownKeys() {
      return call('keys');
    },
    getOwnPropertyDescriptor(target, key) {
      if (typeof key === 'symbol') return undefined;
      const value = call('get', key);
      return value === null ? undefined : { value, writable: true, enumerable: true, configurable: true };
    },
  });
  storageAreas.set(proxy, call);
  return proxy;
}

function callsOf(storage) {
  const call = storageAreas.get(storage);
  if (!call) throw new TypeError('Illegal invocation');
  return call;
}

class Storage {
  constructor() {
    throw new TypeError("Failed to construct 'Storage': Illegal constructor");
  }
  get length() {
    return callsOf(this)('keys').length;
  }
  key(index) {
    return callsOf(this)('keys')[index >>> 0] ?? null;
  }
  getItem(key) {
    return callsOf(this)('get', String(key));
  }
  setItem(key, value) {
    callsOf(this)('set', String(key), String(value));
  }
  removeItem(key) {
    callsOf(this)('remove', String(key));
  }
  clear() {
    callsOf(this)('clear');
  }
}

// --- AbortController. ---

function abortReason(reason) {
  return reason === undefined ? new DOMException('signal is aborted without reason', 'AbortError') : reason;
}

function makeAbortClasses(EventTarget, Event, setTimer) {
  class AbortSignal extends EventTarget {
    constructor(key) {
      if (key !== makeAbortClasses) throw new TypeError("Failed to construct 'AbortSignal': Illegal constructor");
      super();
      this._aborted = false;
      this._reason = undefined;
    }
    get aborted() {
      return this._aborted;
    }
    get reason() {
      return this._reason;
    }
    get onabort() {
      return this._getEventHandler('abort');
    }
    set onabort(handler) {
      this._setEventHandler('abort', handler);
    }
    throwIfAborted() {
      if (this._aborted) throw this._reason;
    }
    _abort(reason) {
      if (this._aborted) return;
      this._aborted = true;
      this._reason = abortReason(reason);
      this._dispatchEvent(new Event('abort'), true);
    }
    static abort(reason) {
      const signal = new AbortSignal(makeAbortClasses);
      signal._aborted = true;
      signal._reason = abortReason(reason);
      return signal;
    }
    static timeout(ms) {
      const signal = new AbortSignal(makeAbortClasses);
      setTimer(() => signal._abort(new DOMException('signal timed out', 'TimeoutError')), Number(ms));
      return signal;
    }
  }
  class AbortController {
    #signal = new AbortSignal(makeAbortClasses);
    get signal() {
      return this.#signal;
    }
    abort(reason) {
      this.#signal._abort(reason);
    }
  }
  return { AbortSignal, AbortController };
}

// --- MessageChannel: each message is a task, as in a browser. ---

function makeMessagingClasses(EventTarget, MessageEvent, setTimer, structuredClone) {
  class MessagePort extends EventTarget {
    constructor(key) {
      if (key !== makeMessagingClasses) throw new TypeError("Failed to construct 'MessagePort': Illegal constructor");
      super();
      this._other = null;
      this._started = false;
      this._closed = false;
      this._queue = [];
    }
    get onmessage() {
      return this._getEventHandler('message');
    }
    set onmessage(handler) {
      this._setEventHandler('message', handler);
      this.start();  // setting onmessage starts the port, as HTML says
    }
    postMessage(message) {
      const other = this._other;
      if (this._closed || !other || other._closed) return;
      other._queue.push(structuredClone(message));
      other._flushLater();
    }
    start() {
      if (this._started) return;
      this._started = true;
      this._flushLater();
    }
    close() {
      this._closed = true;
    }
    _flushLater() {
      if (!this._started || this._queue.length === 0) return;
      setTimer(() => {
        while (this._started && !this._closed && this._queue.length > 0) {
          const data = this._queue.shift();
          this._dispatchEvent(new MessageEvent('message', { data }), true);
        }
      }, 0);
    }
  }
  class MessageChannel {
    constructor() {
      this.port1 = new MessagePort(makeMessagingClasses);
      this.port2 = new MessagePort(makeMessagingClasses);
      this.port1._other = this.port2;
      this.port2._other = this.port1;
    }
  }
  return { MessagePort, MessageChannel };
}

// --- Media queries over the fixed viewport: width, height, aspect ratio,
// orientation, resolution, the light scheme and no reduced motion. ---

function evaluateMediaFeature(feature) {
  const match = /^\(\s*(min-|max-)?([a-z-]+)\s*(?::\s*([^)]+?))?\s*\)$/.exec(feature.trim());
  if (!match) return null;
  const [, prefix = '', name, value] = match;
  const number = (text) => {
    const m = /^(-?[\d.]+)(px|em|rem|dppx|x|dpi)?$/.exec(text ?? '');
    if (!m) return NaN;
    const n = Number(m[1]);
    if (m[2] === 'em' || m[2] === 'rem') return n * 16;
    if (m[2] === 'dpi') return n / 96;
    return n;
  };
  const compare = (actual, wanted) => {
    if (value === undefined) return actual !== 0;
    if (Number.isNaN(wanted)) return null;
    if (prefix === 'min-') return actual >= wanted;
    if (prefix === 'max-') return actual <= wanted;
    return actual === wanted;
  };
  switch (name) {
    case 'width':
      return compare(kViewportWidth, number(value));
    case 'height':
      return compare(kViewportHeight, number(value));
    case 'resolution':
      return compare(1, number(value));
    case 'aspect-ratio': {
      const parts = (value ?? '').split('/').map((s) => Number(s.trim()));
      return compare(kViewportWidth / kViewportHeight, parts.length === 2 ? parts[0] / parts[1] : NaN);
    }
    case 'orientation':
      return prefix === '' && (value === undefined || value === 'landscape');
    case 'prefers-color-scheme':
      return prefix === '' && value === 'light';
    case 'prefers-reduced-motion':
      return prefix === '' && (value === 'no-preference');
    case 'hover':
    case 'any-hover':
      return prefix === '' && (value === undefined || value === 'hover');
    case 'pointer':
    case 'any-pointer':
      return prefix === '' && (value === undefined || value === 'fine');
    case 'color':
      return compare(8, number(value ?? '1'));
    default:
      return null;
  }
}

export function matchesMediaQuery(query) {
  const text = String(query).trim().toLowerCase();
  if (text === '' || text === 'all') return true;
  return text.split(',').some((part) => {
    let words = part.trim();
    let negate = false;
    if (words.startsWith('not ')) {
      negate = true;
      words = words.slice(4);
    }
    words = words.replace(/^only\s+/, '');
    const pieces = words.split(/\s+and\s+/);
    let result = true;
    for (const piece of pieces) {
      if (piece === 'all' || piece === 'screen') continue;
      if (piece === 'print') {
        result = false;
        continue;
      }
      const feature = evaluateMediaFeature(piece);
      if (feature === null) return false;  // not valid: "not all"
      result = result && feature;
    }
    return negate ? !result : result;
  });
}

// --- CSS.escape, as CSSOM defines it. ---

function cssEscape(value) {
  if (arguments.length === 0) throw new TypeError("Failed to execute 'escape' on 'CSS': 1 argument required, but only 0 present.");
  const text = String(value);
  let out = '';
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 0) {
      out += '\ufffd';
    } else if ((c >= 1 && c <= 0x1f) || c === 0x7f ||
               (i === 0 && c >= 0x30 && c <= 0x39) ||
               (i === 1 && c >= 0x30 && c <= 0x39 && text.charCodeAt(0) === 0x2d)) {
      out += '\\' + c.toString(16) + ' ';
    } else if (i === 0 && c === 0x2d && text.length === 1) {
      out += '\\' + text[i];
    } else if (c >= 0x80 || c === 0x2d || c === 0x5f || (c >= 0x30 && c <= 0x39) ||
               (c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a)) {
      out += text[i];
    } else {
      out += '\\' + text[i];
    }
  }
  return out;
}

// Installs the globals on `global`. `host` gives the renderer's natives;
// `defineValue(name, value)` defines a global as WebIDL does (writable,
// configurable, not enumerable).
export function installWebGlobals(global, defineValue, host, impl, EventTarget, classes, url) {
  const { Event } = impl;
  const setTimer = (callback, ms) => global.setTimeout(callback, ms);
  const structuredClone = (value) => {
    try {
      return host.structuredClone(value);
    } catch (error) {
      // A buffer too large for what is left of script's memory is refused
      // as allocating it would be.
      if (error instanceof RangeError && error.message === 'Array buffer allocation failed') throw error;
      // Chromium names a function or symbol by its text, an object of
      // the platform by its interface.
      let shown;
      try {
        shown = typeof value === 'symbol' ? value.toString()
          : value !== null && typeof value === 'object' && value[Symbol.toStringTag]
            ? `${value[Symbol.toStringTag]} object` : String(value);
      } catch (ignored) {
        shown = Object.prototype.toString.call(value);
      }
      throw new DOMException(`Failed to execute 'structuredClone' on 'Window': ${shown} could not be cloned.`, 'DataCloneError');
    }
  };

  DOMException = global.DOMException;
  defineValue('TextEncoder', TextEncoder);
  defineValue('TextDecoder', TextDecoder);
  defineValue('atob', atob);
  defineValue('btoa', btoa);
  defineValue('structuredClone', function structuredCloneOf(value, options) {
    if (arguments.length === 0) {
      throw new TypeError("Failed to execute 'structuredClone' on 'Window': 1 argument required, but only 0 present.");
    }
    return structuredClone(value, options);
  });
  const abort = makeAbortClasses(EventTarget, Event, setTimer);
  defineValue('AbortSignal', abort.AbortSignal);
  defineValue('AbortController', abort.AbortController);
  const messaging = makeMessagingClasses(EventTarget, classes.MessageEvent, setTimer, structuredClone);
  defineValue('MessagePort', messaging.MessagePort);
  defineValue('MessageChannel', messaging.MessageChannel);

  // crypto: random numbers from the renderer's generator, seeded per run.
  const crypto = {
    getRandomValues(array) {
      if (!ArrayBuffer.isView(array)) {
        throw new TypeError("Failed to execute 'getRandomValues' on 'Crypto': parameter 1 is not of type 'ArrayBufferView'.");
      }
      if (array instanceof Float32Array || array instanceof Float64Array || array instanceof DataView) {
        throw new DOMException("Failed to execute 'getRandomValues' on 'Crypto': The provided ArrayBufferView is of type '" +
          array.constructor.name + "', which is not an integer array type.", 'TypeMismatchError');
      }
      if (array.byteLength > 65536) {
        throw new DOMException(`Failed to execute 'getRandomValues' on 'Crypto': The ArrayBufferView's byte length (${array.byteLength}) exceeds the number of bytes of entropy available via this API (65536).`, 'QuotaExceededError');
      }
      new Uint8Array(array.buffer, array.byteOffset, array.byteLength).set(host.randomBytes(array.byteLength));
      return array;
    },
    randomUUID() {
      const b = host.randomBytes(16);
      b[6] = (b[6] & 0x0f) | 0x40;
      b[8] = (b[8] & 0x3f) | 0x80;
      const hex = Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
      return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
    },
  };
  Object.defineProperty(global, 'crypto', { value: crypto, enumerable: true, configurable: true });

  defineValue('Storage', Storage);
  for (const area of ['localStorage', 'sessionStorage']) {
    let storage = null;
    Object.defineProperty(global, area, {
      get() {
        if (!host.storage(area, 'check')) {
          throw new DOMException(url.startsWith('data:')
            ? `Failed to read the '${area}' property from 'Window': Storage is disabled inside 'data:' URLs.`
            : `Failed to read the '${area}' property from 'Window': Access is denied for this document.`, 'SecurityError');
        }
        if (!storage) storage = makeStorage(host, area);
        return storage;
      },
      enumerable: true,
      configurable: true,
    });
  }

  const navigator = {
    userAgent: kUserAgent,
    appVersion: kUserAgent.slice('Mozilla/'.length),
    appName: 'Netscape',
    appCodeName: 'Mozilla',
    product: 'Gecko',
    productSub: '20030107',
    vendor: 'Google Inc.',
    vendorSub: '',
    platform: 'Win32',
    language: 'en-US',
    languages: Object.freeze(['en-US']),
    onLine: true,
    cookieEnabled: true,
    doNotTrack: null,
    hardwareConcurrency: 4,
    maxTouchPoints: 0,
    webdriver: false,
    pdfViewerEnabled: false,
    javaEnabled: () => false,
  };
  Object.defineProperty(global, 'navigator', { value: navigator, enumerable: true, configurable: true });

  // history: entries of this document only (pushState and replaceState);
  // going back or forward moves among them and fires popstate.
  const entries = [{ state: null, url }];
  let index = 0;
  const history = {
    get length() {
      return entries.length;
    },
    get state() {
      return entries[index].state;
    },
    scrollRestoration: 'auto',
    pushState(state, unused, target) {
      entries.splice(index + 1, Infinity, { state: structuredClone(state), url: target ?? entries[index].url });
      index++;
    },
    replaceState(state, unused, target) {
      entries[index] = { state: structuredClone(state), url: target ?? entries[index].url };
    },
    go(delta = 0) {
      const next = index + (Number(delta) | 0);
      if (delta === 0 || next < 0 || next >= entries.length) return;
      index = next;
      setTimer(() => global._dispatchEvent(new classes.PopStateEvent('popstate', { state: entries[index].state }), true), 0);
    },
    back() {
      this.go(-1);
    },
    forward() {
      this.go(1);
    },
  };
  Object.defineProperty(global, 'history', { value: history, enumerable: true, configurable: true });

  // The fixed viewport.
  const numbers = {
    innerWidth: kViewportWidth, innerHeight: kViewportHeight, outerWidth: kViewportWidth,
    outerHeight: kViewportHeight, devicePixelRatio: 1, scrollX: 0, scrollY: 0, pageXOffset: 0,
    pageYOffset: 0, screenX: 0, screenY: 0, screenLeft: 0, screenTop: 0,
  };
  for (const [name, value] of Object.entries(numbers)) {
    Object.defineProperty(global, name, { value, writable: true, enumerable: true, configurable: true });
  }
  Object.defineProperty(global, 'screen', {
    value: {
      width: kViewportWidth, height: kViewportHeight, availWidth: kViewportWidth, availHeight: kViewportHeight,
      availLeft: 0, availTop: 0, colorDepth: 24, pixelDepth: 24, orientation: { type: 'landscape-primary', angle: 0 },
    },
    enumerable: true,
    configurable: true,
  });
  for (const name of ['scrollTo', 'scroll', 'scrollBy']) defineValue(name, function scroll() {});
  defineValue('matchMedia', function matchMedia(query) {
    if (arguments.length === 0) {
      throw new TypeError("Failed to execute 'matchMedia' on 'Window': 1 argument required, but only 0 present.");
    }
    const list = new EventTarget();
    Object.defineProperties(list, {
      media: { value: String(query).trim().toLowerCase() || 'all', enumerable: true },
      matches: { value: matchesMediaQuery(query), enumerable: true },
      onchange: { value: null, writable: true, enumerable: true },
      addListener: { value: (listener) => list.addEventListener('change', listener) },
      removeListener: { value: (listener) => list.removeEventListener('change', listener) },
    });
    return list;
  });
  defineValue('CSS', {
    escape: cssEscape,
    supports: () => true,
  });

  // Frames and idle periods on the virtual clock.
  let frameCallbacks = new Map();
  let nextFrameId = 1;
  let frameScheduled = false;
  const runFrame = () => {
    frameScheduled = false;
    const callbacks = frameCallbacks;
    frameCallbacks = new Map();
    const time = global.performance.now();
    for (const callback of callbacks.values()) {
      try {
        callback(time);
      } catch (error) {
        host.reportException(error);
      }
    }
  };
  defineValue('requestAnimationFrame', function requestAnimationFrame(callback) {
    if (typeof callback !== 'function') {
      throw new TypeError("Failed to execute 'requestAnimationFrame' on 'Window': The callback provided as parameter 1 is not a function.");
    }
    const id = nextFrameId++;
    frameCallbacks.set(id, callback);
    if (!frameScheduled) {
      frameScheduled = true;
      const now = global.performance.now();
      const next = (Math.floor(now / kFrameIntervalMs) + 1) * kFrameIntervalMs;
      setTimer(runFrame, next - now);
    }
    return id;
  });
  defineValue('cancelAnimationFrame', function cancelAnimationFrame(id) {
    frameCallbacks.delete(Number(id));
  });
  const idleCallbacks = new Map();
  let nextIdleId = 1;
  defineValue('requestIdleCallback', function requestIdleCallback(callback, options) {
    if (typeof callback !== 'function') {
      throw new TypeError("Failed to execute 'requestIdleCallback' on 'Window': The callback provided as parameter 1 is not a function.");
    }
    const id = nextIdleId++;
    const timer = setTimer(() => {
      idleCallbacks.delete(id);
      const start = global.performance.now();
      callback({
        didTimeout: false,
        timeRemaining: () => Math.max(0, kIdleDeadlineMs - (global.performance.now() - start)),
      });
    }, 1);
    idleCallbacks.set(id, timer);
    void options;
    return id;
  });
  defineValue('cancelIdleCallback', function cancelIdleCallback(id) {
    const timer = idleCallbacks.get(Number(id));
    if (timer !== undefined) global.clearTimeout(timer);
    idleCallbacks.delete(Number(id));
  });
}
