// fetch() and XMLHttpRequest over what the renderer lets a page read
// (host.request: the files of the page's own folder, or what the host
// answers; anything else fails as a network error does), and fetch() of
// the page's blob: URLs. The response comes in a later task, never in the
// call. A body is text, or the bytes of a blob.

// A document loads this the first time its page uses it (page_dom.js), from
// a bundle of its own (on_demand_network.js): these are the document's
// (blobs.js, events.js, web_globals.js), set by installNetwork.
let bytesOf = null;
let defineHandlerProperties = null;
let DOMException = null;

const kForbiddenMethods = new Set(['CONNECT', 'TRACE', 'TRACK']);
const kStatusTexts = { 200: 'OK', 201: 'Created', 204: 'No Content', 400: 'Bad Request', 403: 'Forbidden', 404: 'Not Found', 500: 'Internal Server Error' };

function normalizeMethod(method) {
  // Only these are put in upper case (Fetch's "normalize").
  const upper = String(method).toUpperCase();
  return ['DELETE', 'GET', 'HEAD', 'OPTIONS', 'POST', 'PUT'].includes(upper) ? upper : String(method);
}

class Headers {
  #map = new Map();  // lower-case name -> [name, value]
  constructor(init) {
    if (init === undefined || init === null) return;
    const pairs = init instanceof Headers ? Array.from(init.entries())
      : Symbol.iterator in Object(init) ? Array.from(init, (pair) => Array.from(pair)) : Object.entries(init);
    for (const pair of pairs) {
      if (pair.length !== 2) throw new TypeError("Failed to construct 'Headers': Invalid value");
      this.append(pair[0], pair[1]);
    }
  }
  append(name, value) {
    const key = String(name).toLowerCase();
    const text = String(value).trim();
    const old = this.#map.get(key);
    this.#map.set(key, old ? old + ', ' + text : text);
  }
  set(name, value) {
    this.#map.set(String(name).toLowerCase(), String(value).trim());
  }
  get(name) {
    return this.#map.get(String(name).toLowerCase()) ?? null;
  }
  has(name) {
    return this.#map.has(String(name).toLowerCase());
  }
  delete(name) {
    this.#map.delete(String(name).toLowerCase());
  }
  *entries() {
    for (const key of Array.from(this.#map.keys()).sort()) yield [key, this.#map.get(key)];
  }
  *keys() {
    for (const [key] of this.entries()) yield key;
  }
  *values() {
    for (const [, value] of this.entries()) yield value;
  }
  forEach(callback, thisArg) {
    for (const [key, value] of this.entries()) callback.call(thisArg, value, key, this);
  }
  [Symbol.iterator]() {
    return this.entries();
  }
}

function bodyText(body) {
  if (body === undefined || body === null) return null;
  if (typeof body === 'string') return body;
  const bytes = bytesOf(body);
  if (bytes) return new globalThis.TextDecoder().decode(bytes);
  if (body instanceof ArrayBuffer || ArrayBuffer.isView(body)) return new globalThis.TextDecoder().decode(body);
  if (typeof body.toString === 'function' && body instanceof globalThis.URLSearchParams) return body.toString();
  return String(body);
}

class Body {
  #text;
  #bytes = null;  // a blob's, in place of the text
  #type = '';
  #used = false;
  constructor(text) {
    this.#text = text;
  }
  static setBytes(body, bytes, type) {
    body.#bytes = bytes;
    body.#type = type;
  }
  get body() {
    return null;
  }
  get bodyUsed() {
    return this.#used;
  }
  #consume() {
    if (this.#used) return Promise.reject(new TypeError("Failed to execute 'text' on 'Response': body stream already read"));
    this.#used = true;
    return Promise.resolve(this.#bytes ?? new globalThis.TextEncoder().encode(this.#text ?? ''));
  }
  text() {
    return this.#consume().then((bytes) => new globalThis.TextDecoder().decode(bytes));
  }
  json() {
    return this.text().then((text) => JSON.parse(text));
  }
  arrayBuffer() {
    return this.#consume().then((bytes) => bytes.slice().buffer);
  }
  blob() {
    const type = this.#bytes ? this.#type : this.headers?.get('content-type') ?? '';
    return this.#consume().then((bytes) => new globalThis.Blob([bytes], { type }));
  }
}

class Request extends Body {
  constructor(input, init = {}) {
    const from = input instanceof Request ? input : null;
    super(bodyText(init.body) ?? null);
    this.url = from ? from.url : new globalThis.URL(String(input), globalThis.document.baseURI).href;
    this.method = normalizeMethod(init.method ?? from?.method ?? 'GET');
    if (kForbiddenMethods.has(this.method.toUpperCase())) {
      throw new TypeError(`Failed to construct 'Request': '${this.method}' HTTP method is unsupported.`);
    }
    if ((this.method === 'GET' || this.method === 'HEAD') && init.body !== undefined && init.body !== null) {
      throw new TypeError("Failed to construct 'Request': Request with GET/HEAD method cannot have body.");
    }
    this.headers = new Headers(init.headers ?? from?.headers);
    this.signal = init.signal ?? from?.signal ?? null;
    this.mode = init.mode ?? 'cors';
    this.credentials = init.credentials ?? 'same-origin';
    this.cache = init.cache ?? 'default';
    this.redirect = init.redirect ?? 'follow';
  }
}

class Response extends Body {
  constructor(body = null, init = {}) {
    super(bytesOf(body) ? null : bodyText(body));
    if (bytesOf(body)) Body.setBytes(this, bytesOf(body), body.type);
    const status = init.status ?? 200;
    if (status < 200 || status > 599) {
      throw new RangeError(`Failed to construct 'Response': The status provided (${status}) is outside the range [200, 599].`);
    }
    this.status = status;
    this.statusText = init.statusText ?? '';
    this.headers = new Headers(init.headers);
    this.type = 'default';
    this.url = '';
    this.redirected = false;
  }
  get ok() {
    return this.status >= 200 && this.status < 300;
  }
  static json(data, init) {
    const response = new Response(JSON.stringify(data), init);
    if (!response.headers.has('content-type')) response.headers.set('content-type', 'application/json');
    return response;
  }
  static error() {
    const response = new Response(null, { status: 200 });
    response.status = 0;
    response.type = 'error';
    return response;
  }
}

export function installNetwork(global, defineValue, host, impl, classes, blobs, dependencies) {
  ({ bytesOf, defineHandlerProperties, DOMException } = dependencies);
  const { EventTarget, Event } = impl;
  const later = (callback) => global.setTimeout(callback, 0);
  // What the renderer answers: { status, statusText, body, contentType, url }
  // or { error } for a network error.
  const request = (url, method, body) => host.request(url, method, body);

  defineValue('Headers', Headers);
  defineValue('Request', Request);
  defineValue('Response', Response);
  defineValue('fetch', function fetch(input, init) {
    let req;
    try {
      req = new Request(input, init ?? {});
    } catch (error) {
      return Promise.reject(error);
    }
    const signal = req.signal;
    if (signal && signal.aborted) return Promise.reject(signal.reason);
    return new Promise((resolve, reject) => {
      let settled = false;
      const onAbort = () => {
        if (settled) return;
        settled = true;
        reject(signal.reason);
      };
      if (signal) signal.addEventListener('abort', onAbort);
      later(() => {
        if (settled) return;
        settled = true;
        if (signal) signal.removeEventListener('abort', onAbort);
        if (req.url.startsWith('blob:')) {
          // The page's own blob, for a GET; anything else is a network error.
          const blob = req.method === 'GET' ? blobs.blobOf(req.url) : null;
          if (!blob) {
            reject(new TypeError('Failed to fetch'));
            return;
          }
          const headers = { 'content-length': String(blob.size) };
          if (blob.type !== '') headers['content-type'] = blob.type;
          const response = new Response(blob, { status: 200, statusText: 'OK', headers });
          response.url = req.url;
          response.type = 'basic';
          resolve(response);
          return;
        }
        const answer = request(req.url, req.method, init && init.body !== undefined ? bodyText(init.body) : null);
        if (answer.error !== undefined) {
          reject(new TypeError('Failed to fetch'));
          return;
        }
        const response = new Response(req.method === 'HEAD' ? null : answer.body, {
          status: answer.status,
          statusText: answer.statusText ?? kStatusTexts[answer.status] ?? '',
          headers: answer.headers ?? (answer.contentType ? { 'content-type': answer.contentType } : {}),
        });
        response.url = answer.url ?? req.url;
        response.type = 'basic';
        resolve(response);
      });
    });
  });

  // XMLHttpRequest, asynchronous only (a synchronous one is refused, as
  // Chromium refuses it in many places).
  class XMLHttpRequest extends EventTarget {
    static UNSENT = 0;
    static OPENED = 1;
    static HEADERS_RECEIVED = 2;
    static LOADING = 3;
    static DONE = 4;
    #method = 'GET';
    #url = '';
    #sent = false;
    #aborted = false;
    #headers = new Headers();
    #contentType = null;
    constructor() {
      super();
      this.readyState = 0;
      this.status = 0;
      this.statusText = '';
      this.responseText = '';
      this.responseURL = '';
      this.responseType = '';
      this.timeout = 0;
      this.withCredentials = false;
    }
    get response() {
      if (this.readyState !== 4) return this.responseType === '' || this.responseType === 'text' ? '' : null;
      if (this.responseType === 'json') {
        try {
          return JSON.parse(this.responseText);
        } catch (ignored) {
          return null;
        }
      }
      return this.responseText;
    }
    get upload() {
      return new EventTarget();
    }
    open(method, url, async = true) {
      if (arguments.length < 2) {
        throw new TypeError(`Failed to execute 'open' on 'XMLHttpRequest': 2 arguments required, but only ${arguments.length} present.`);
      }
      if (!async) {
        throw new DOMException("Failed to execute 'open' on 'XMLHttpRequest': Synchronous requests are not supported in this renderer.", 'InvalidAccessError');
      }
      this.#method = normalizeMethod(method);
      this.#url = new global.URL(String(url), global.document.baseURI).href;
      this.#sent = false;
      this.#aborted = false;
      this.#setState(1);
    }
    setRequestHeader(name, value) {
      if (this.readyState !== 1 || this.#sent) {
        throw new DOMException("Failed to execute 'setRequestHeader' on 'XMLHttpRequest': The object's state must be OPENED.", 'InvalidStateError');
      }
      this.#headers.append(name, value);
    }
    getResponseHeader(name) {
      return this.readyState >= 2 && this.#contentType !== null && String(name).toLowerCase() === 'content-type'
        ? this.#contentType : null;
    }
    getAllResponseHeaders() {
      return this.readyState >= 2 && this.#contentType !== null ? `content-type: ${this.#contentType}\r\n` : '';
    }
    overrideMimeType() {}
    send(body) {
      if (this.readyState !== 1 || this.#sent) {
        throw new DOMException("Failed to execute 'send' on 'XMLHttpRequest': The object's state must be OPENED.", 'InvalidStateError');
      }
      this.#sent = true;
      this.#fire('loadstart');
      later(() => {
        if (this.#aborted) return;
        const answer = request(this.#url, this.#method, bodyText(body));
        if (answer.error !== undefined) {
          this.#setState(4);
          this.#fire('error');
          this.#fire('loadend');
          return;
        }
        this.status = answer.status;
        this.statusText = answer.statusText ?? kStatusTexts[answer.status] ?? '';
        this.responseURL = answer.url ?? this.#url;
        this.#contentType = answer.contentType ?? null;
        this.#setState(2);
        this.#setState(3);
        this.responseText = answer.body ?? '';
        this.#setState(4);
        this.#fire('load');
        this.#fire('loadend');
      });
    }
    abort() {
      if (!this.#sent || this.readyState === 4) return;
      this.#aborted = true;
      this.#setState(4);
      this.readyState = 0;
      this.#fire('abort');
      this.#fire('loadend');
    }
    #setState(readyState) {
      this.readyState = readyState;
      this._dispatchEvent(new Event('readystatechange'), true);
    }
    #fire(type) {
      this._dispatchEvent(new classes.ProgressEvent(type, {}), true);
    }
  }
  defineHandlerProperties(XMLHttpRequest.prototype,
    ['readystatechange', 'loadstart', 'progress', 'abort', 'error', 'load', 'timeout', 'loadend']);
  defineValue('XMLHttpRequest', XMLHttpRequest);
}
