// Promise and subscription helpers over the host's query functions
// (cefQuery / cefQueryCancel), and a check for the six bridge functions.
//
// The helpers look the host's functions up on the global object at the moment
// of each call, so a page (or a page's unit test) may install them, for
// instance with the mock, after this module was loaded. Nothing here adds or
// changes a global.
//
// This file is the source of the plain script form, pellucid-bridge.global.js,
// which tools/build-global.mjs generates from it: keep every export a
// top-level `export function` or `export class`, and use no import.

const kBridgeFunctionNames = [
  'cef_notify_is_ready',
  'cef_notify_on_property_change',
  'cef_execute_command',
  'cef_apply_auto_size',
  'cef_prepare_renderer',
  'cef_check_browser_memory',
];

// The error with which query() rejects and which subscribe() hands to its
// onError when the host answers a query with a failure. `code` and `message`
// are the host's failure code and text (-1 and "no handler for this request"
// when no handler in the host took the request).
export class QueryError extends Error {
  constructor(code, message) {
    super(message);
    this.name = 'QueryError';
    this.code = code;
  }
}

// True when the six bridge functions are present on the global object, that
// is when the page runs in the host's renderer (or under the mock).
export function isHosted() {
  const scope = globalThis;
  return kBridgeFunctionNames.every((name) => typeof scope[name] === 'function');
}

// Sends `request` to the host with cefQuery and resolves with the host's
// response string, or rejects with a QueryError carrying the host's failure
// code and message. An abort of `options.signal` before the answer cancels the
// query with cefQueryCancel and rejects with the signal's reason; an answer
// that arrives later is dropped by the router.
export function query(request, options) {
  const signal = options === undefined || options === null ? undefined : options.signal;
  return new Promise((resolve, reject) => {
    const router = routerFunctions('query');
    if (typeof request !== 'string') {
      throw new TypeError('query: the request must be a string');
    }
    if (signal !== undefined && signal !== null && signal.aborted) {
      throw abortReason(signal);
    }
    let settled = false;
    let requestId = 0;
    const onAbort = () => {
      if (settled) return;
      settled = true;
      router.cancel(requestId);
      reject(abortReason(signal));
    };
    const finish = () => {
      settled = true;
      if (signal !== undefined && signal !== null) signal.removeEventListener('abort', onAbort);
    };
    requestId = router.query({
      request,
      persistent: false,
      onSuccess(response) {
        if (settled) return;
        finish();
        resolve(response);
      },
      onFailure(code, message) {
        if (settled) return;
        finish();
        reject(new QueryError(code, message));
      },
    });
    if (signal !== undefined && signal !== null) signal.addEventListener('abort', onAbort);
  });
}

// Sends `request` to the host as a persistent query: every success answer of
// the host calls onMessage(response) until the subscription ends. It ends when
// the returned unsubscribe function is called (which cancels the query with
// cefQueryCancel; calling it again does nothing), when `options.signal`
// aborts, or when the host answers with a failure. The failure goes to
// options.onError as a QueryError; without onError it is thrown from the
// router's callback, so it surfaces as an uncaught error of the page instead
// of being lost.
// Throws at once when the host's query functions are absent or cefQuery
// refuses the request.
export function subscribe(request, onMessage, options) {
  const router = routerFunctions('subscribe');
  if (typeof request !== 'string') {
    throw new TypeError('subscribe: the request must be a string');
  }
  if (typeof onMessage !== 'function') {
    throw new TypeError('subscribe: onMessage must be a function');
  }
  const onError = options === undefined || options === null ? undefined : options.onError;
  const signal = options === undefined || options === null ? undefined : options.signal;
  if (onError !== undefined && typeof onError !== 'function') {
    throw new TypeError('subscribe: onError must be a function');
  }
  let active = true;
  let requestId = 0;
  const unsubscribe = () => {
    if (!active) return;
    active = false;
    if (signal !== undefined && signal !== null) signal.removeEventListener('abort', unsubscribe);
    router.cancel(requestId);
  };
  if (signal !== undefined && signal !== null && signal.aborted) {
    active = false;
    return unsubscribe;
  }
  requestId = router.query({
    request,
    persistent: true,
    onSuccess(response) {
      if (active) onMessage(response);
    },
    onFailure(code, message) {
      if (!active) return;
      active = false;
      if (signal !== undefined && signal !== null) signal.removeEventListener('abort', unsubscribe);
      const error = new QueryError(code, message);
      if (onError === undefined) throw error;
      onError(error);
    },
  });
  if (signal !== undefined && signal !== null) signal.addEventListener('abort', unsubscribe);
  return unsubscribe;
}

function routerFunctions(caller) {
  const scope = globalThis;
  const cefQuery = scope.cefQuery;
  const cefQueryCancel = scope.cefQueryCancel;
  if (typeof cefQuery !== 'function' || typeof cefQueryCancel !== 'function') {
    throw new Error(caller + ': cefQuery and cefQueryCancel are not available (the page is not running in the host)');
  }
  return {
    query: (request) => cefQuery(request),
    cancel: (requestId) => cefQueryCancel(requestId),
  };
}

function abortReason(signal) {
  if (signal.reason !== undefined) return signal.reason;
  const error = new Error('the query was aborted');
  error.name = 'AbortError';
  return error;
}
