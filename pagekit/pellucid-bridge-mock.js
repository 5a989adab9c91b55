// A stand-in for the host's renderer and browser process, for running pages
// outside the host (in a browser window or under Node).
//
// installBridgeMock(target) puts the six bridge functions and cefQuery /
// cefQueryCancel on `target` (a window, Node's globalThis, or a vm context's
// global) and records every message that the host would receive from them, in
// the order sent, converted as the real bridge converts script values:
// integers against doubles, the dropped property value, the empty strings,
// and the same errors for malformed calls. addContext() adds further script
// contexts of the same renderer process (other frames, a new document).
//
// cefQuery / cefQueryCancel behave as CEF's message router does in the host,
// with its ids and error texts: a context gets its id when it first calls
// cefQuery or cefQueryCancel, and context and request ids each count from 1
// for the whole process. Queries are answered from handlers that the test
// registers with onQuery(); a query that no handler takes fails with code -1
// and "no handler for this request", as in the host.
//
// Everything crosses the simulated process boundary asynchronously: the host
// side sees a query in a later task, an answer reaches the renderer in a
// task, and the page's callback runs in a further task that the router posts
// then, so promise reactions run between answers as in the host.
//
// Records have pellucid-host's JSON shape; lines() prints them exactly as
// pellucid-host prints its output, and parseLine() reads such a line back.

export const kNoHandlerCode = -1;
export const kNoHandlerMessage = 'no handler for this request';

const kInt32Min = -2147483648;
const kInt32Max = 2147483647;
const kUInt32Max = 4294967295;

// Error texts of the real bridge, thrown with nothing sent.
const kPropertyChangeExpectedObject =
  'cef_notify_on_property_change: expected an object {propName, value} as argument 0';
const kPropertyChangeNoPropName = 'cef_notify_on_property_change: could not read propName';
const kPropertyChangeNoValue = 'cef_notify_on_property_change: could not read value';
const kPropertyChangeValueChanged = 'cef_notify_on_property_change: value changed while it was read';
const kExecuteCommandExpectedString = 'cef_execute_command: expected a command string as argument 0';
const kAutoSizeExpectedFour = 'cef_apply_auto_size: expected 4 arguments, got ';
const kMemoryUnreadable = 'cef_check_browser_memory: the memory status could not be read';

const kBridgeFunctionNames = [
  'cef_notify_is_ready',
  'cef_notify_on_property_change',
  'cef_execute_command',
  'cef_apply_auto_size',
  'cef_prepare_renderer',
  'cef_check_browser_memory',
];

// --- CEF's editability, as the renderer answers CefDOMNode::IsEditable. ---

// Input types that make a text field; a missing or unknown type is "text".
const kTextFieldTypes = new Set(['text', 'search', 'url', 'tel', 'email', 'password', 'number']);
const kInputTypes = new Set([
  'hidden', 'text', 'search', 'tel', 'url', 'email', 'password', 'date', 'month', 'week', 'time',
  'datetime-local', 'number', 'range', 'color', 'checkbox', 'radio', 'file', 'submit', 'image',
  'reset', 'button',
]);

function asciiLower(text) {
  return String(text).replace(/[A-Z]/g, (c) => String.fromCharCode(c.charCodeAt(0) + 32));
}

// Content-editable (the element or its nearest ancestor with a
// contenteditable attribute says "", "true" or "plaintext-only"), a text
// control (a textarea, or an input of a text field's type), or an element
// whose role is "textbox" in any ASCII case.
export function isEditableElement(element) {
  if (!element || element.nodeType !== 1) return false;
  for (let node = element; node && node.nodeType === 1; node = node.parentNode) {
    const value = node.getAttribute('contenteditable');
    if (value === null) continue;
    const state = asciiLower(value);
    if (state === '' || state === 'true' || state === 'plaintext-only') return true;
    if (state === 'false') break;
  }
  const tag = asciiLower(element.tagName);
  if (tag === 'textarea') return true;
  if (tag === 'input') {
    const type = asciiLower(element.getAttribute('type') ?? '');
    return kTextFieldTypes.has(kInputTypes.has(type) ? type : 'text');
  }
  const role = element.getAttribute('role');
  return role !== null && asciiLower(role) === 'textbox';
}

// --- Script values as CEF's V8 wrapper classifies and reads them. ---

function isIntegralNumber(v) {
  return typeof v === 'number' && Number.isInteger(v) && !Object.is(v, -0);
}
// IsInt holds for 32-bit signed and for 32-bit unsigned integers by value.
function v8IsInt(v) {
  return isIntegralNumber(v) && v >= kInt32Min && v <= kUInt32Max;
}
// GetIntValue gives the low 32 bits of an integer (so 3000000000 turns
// negative) and 0 for anything else: the getters never convert.
function v8GetIntValue(v) {
  return v8IsInt(v) ? v | 0 : 0;
}
function v8GetDoubleValue(v) {
  return typeof v === 'number' ? v : 0;
}
function v8GetBoolValue(v) {
  return typeof v === 'boolean' ? v : false;
}
function v8GetStringValue(v) {
  return typeof v === 'string' ? v : '';
}
// Arrays and functions are objects; a date is a kind of its own, not an
// object, as CEF wraps it.
function isDate(v) {
  try {
    Date.prototype.getTime.call(v);
    return true;
  } catch (ignored) {
    return false;
  }
}
function isObjectLike(v) {
  return (typeof v === 'object' && v !== null) || typeof v === 'function';
}
function v8IsObject(v) {
  return isObjectLike(v) && !isDate(v);
}
// A member lookup that runs getters; null when the lookup throws, as CEF's
// GetValue returns an empty reference then. The exception is reported as
// the host reports what CEF's verbose TryCatch caught: a console line
// "Uncaught " + the error, then the error line (`record` takes both).
function lookUp(object, key, record) {
  try {
    return { value: object[key] };
  } catch (error) {
    const text = describeError(error);
    record({ console: 'Uncaught ' + text });
    record({ error: text });
    return null;
  }
}

// --- pellucid-host's output format. ---

function formatString(s) {
  let out = '"';
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (c === 0x22) out += '\\"';
    else if (c === 0x5c) out += '\\\\';
    else if (c === 0x08) out += '\\b';
    else if (c === 0x09) out += '\\t';
    else if (c === 0x0a) out += '\\n';
    else if (c === 0x0c) out += '\\f';
    else if (c === 0x0d) out += '\\r';
    else if (c < 0x20 || c >= 0x7f) out += '\\u' + c.toString(16).padStart(4, '0');
    else out += s[i];
  }
  return out + '"';
}

// Shortest round-trip digits, laid out as the host's JSON library lays out a
// double: always recognisable as one ("3.0"), plain notation for decimal
// exponents from -4 to 15, otherwise "1e+100" / "1.5e-07".
export function formatDouble(x) {
  if (Number.isNaN(x)) return '"NaN"';
  if (x === Infinity) return '"Infinity"';
  if (x === -Infinity) return '"-Infinity"';
  if (x === 0) return Object.is(x, -0) ? '-0.0' : '0.0';
  const sign = x < 0 ? '-' : '';
  const [mantissa, exponent] = Math.abs(x).toExponential().split('e');
  const digits = mantissa.replace('.', '');
  const k = digits.length;
  const n = Number(exponent) + 1; // position of the decimal point in digits
  let body;
  if (k <= n && n <= 15) {
    body = digits + '0'.repeat(n - k) + '.0';
  } else if (n > 0 && n <= 15) {
    body = digits.slice(0, n) + '.' + digits.slice(n);
  } else if (n > -4 && n <= 0) {
    body = '0.' + '0'.repeat(-n) + digits;
  } else {
    const e = n - 1;
    body = (k === 1 ? digits : digits[0] + '.' + digits.slice(1)) +
      'e' + (e < 0 ? '-' : '+') + String(Math.abs(e)).padStart(2, '0');
  }
  return sign + body;
}

function formatEntry(entry) {
  const [type] = Object.keys(entry);
  const value = entry[type];
  switch (type) {
    case 'int': return '{"int":' + String(value) + '}';
    case 'bool': return '{"bool":' + (value ? 'true' : 'false') + '}';
    case 'double': return '{"double":' + formatDouble(value) + '}';
    case 'string': return '{"string":' + formatString(value) + '}';
    case 'null': return '{"null":null}';
    case 'list': return '{"list":[' + value.map(formatEntry).join(',') + ']}';
    case 'dict':
      return '{"dict":{' + Object.keys(value)
        .map((key) => formatString(key) + ':' + formatEntry(value[key])).join(',') + '}}';
    default: throw new TypeError('not a message entry: ' + JSON.stringify(entry));
  }
}

// One record as pellucid-host prints it.
export function formatRecord(record) {
  const head = '{"browser":' + String(record.browser) + ',"frame":' + formatString(record.frame);
  if ('name' in record) {
    return head + ',"name":' + formatString(record.name) + ',"args":[' +
      record.args.map(formatEntry).join(',') + ']}';
  }
  if ('console' in record) return head + ',"console":' + formatString(record.console) + '}';
  if ('error' in record) return head + ',"error":' + formatString(record.error) + '}';
  throw new TypeError('not a record: ' + JSON.stringify(record));
}

function parseEntry(entry) {
  if (entry === null || typeof entry !== 'object' || Object.keys(entry).length !== 1) {
    throw new TypeError('not a message entry: ' + JSON.stringify(entry));
  }
  const [type] = Object.keys(entry);
  const value = entry[type];
  switch (type) {
    case 'double':
      if (value === 'NaN') return { double: NaN };
      if (value === 'Infinity') return { double: Infinity };
      if (value === '-Infinity') return { double: -Infinity };
      return { double: value };
    case 'list': return { list: value.map(parseEntry) };
    case 'dict': {
      const dict = {};
      for (const key of Object.keys(value)) dict[key] = parseEntry(value[key]);
      return { dict };
    }
    default: return { [type]: value };
  }
}

// Reads one line of pellucid-host's output (or of lines()) back into the
// record form: doubles as numbers again ("NaN" → NaN, -0.0 → -0).
export function parseLine(line) {
  const object = JSON.parse(line);
  if (Array.isArray(object.args)) object.args = object.args.map(parseEntry);
  return object;
}

// --- The mock. ---

// Error texts of the router's functions, thrown with nothing sent: CEF's
// router's own, and the one for a function kept from a context whose frame
// is gone.
const kQueryExpectingObject = 'Invalid arguments; expecting a single object';
const kQueryRequestRequired =
  "Invalid arguments; object member 'request' is required and must have type string";
const kCancelExpectingInteger = 'Invalid arguments; expecting a single integer';
const memberTypeError = (member, type) => `Invalid arguments; object member '${member}' must have type ${type}`;
const frameGone = (name) => name + ': the frame of this function is gone';

// The optional members of a query object, in the order CEF's router reads
// them, with the type each must have when present.
const kOptionalMembers = [
  ['onSuccess', 'function', (v) => typeof v === 'function'],
  ['onFailure', 'function', (v) => typeof v === 'function'],
  ['persistent', 'boolean', (v) => typeof v === 'boolean'],
];

// CEF's HasValue: the `in` test, so inherited members count; false when the
// test throws (a proxy's `has` trap), whose exception the page never sees.
function hasMember(object, key) {
  try {
    return key in object;
  } catch (ignored) {
    return false;
  }
}

function defaultDefer(callback) {
  if (typeof setImmediate === 'function') setImmediate(callback);
  else setTimeout(callback, 0);
}

function describeError(error) {
  try {
    if (isObjectLike(error) && 'message' in error) {
      return String(error.name === undefined ? 'Error' : error.name) + ': ' + String(error.message);
    }
    return String(error);
  } catch (ignored) {
    return 'an exception that cannot be converted to a string';
  }
}

// The mock is one renderer process and the host that answers it. Its first
// script context is on `target`; addContext() gives it more (other frames, or
// the new document of a frame), which share its ids, records and handlers.
export function installBridgeMock(target, options) {
  if (!isObjectLike(target)) throw new TypeError('installBridgeMock: target must be a global object');
  if (isObjectLike(options) && 'contextId' in options) {
    throw new TypeError('installBridgeMock: contextId is not an option: the router numbers a context ' +
      'when it first calls cefQuery or cefQueryCancel (1, 2, ... for the whole renderer process)');
  }
  const settings = Object.assign({
    browser: 1,
    frame: 'main',
    processId: 4242,
    memoryInUse: 104857600,
    focus: true,
  }, options || {});

  const records = [];
  const handlers = [];
  // Renderer side: request id -> { context, persistent, onSuccess, onFailure }.
  const pending = new Map();
  // Host side: request id -> { contextId, cancel }.
  const hostQueries = new Map();
  const queue = [];
  const faults = [];
  // CEF's router counts contexts and requests for the whole process.
  let lastContextId = 0;
  let lastRequestId = 0;
  // The product's focus flag, one per renderer process: the editability of
  // the node of the last focus change.
  let focusedEditable = false;
  const focusChanged = (context, editable) => {
    if (editable === focusedEditable) return;
    focusedEditable = editable;
    context.record({ name: 'ClientRenderer.FocusedNodeChanged', args: [{ bool: editable }] });
  };
  let taskScheduled = false;
  let asyncAnswers = 0;

  const runTasks = () => {
    const task = queue.shift();
    try {
      task();
    } finally {
      if (queue.length > 0) defaultDefer(runTasks);
      else taskScheduled = false;
    }
  };
  const schedule = (task) => {
    queue.push(task);
    if (!taskScheduled) {
      taskScheduled = true;
      defaultDefer(runTasks);
    }
  };
  // A page callback that throws is reported as the host reports an uncaught
  // script error, and makes the next settle() reject.
  const callPage = (context, callback, args) => {
    if (typeof callback !== 'function') return;
    try {
      callback.apply(undefined, args);
    } catch (error) {
      context.record({ error: describeError(error) });
      faults.push(error);
    }
  };

  // --- The six bridge functions of one context. ---
  const makeBridge = (context) => {
    const { fail } = context;
    const send = (name, args) => context.record({ name, args });
    // A member getter (or proxy trap) that throws while a bridge function
    // reads its argument is reported as the host reports it; the lookup then
    // finds nothing, and the call goes on as before.
    const lookUpMember = (object, key) => lookUp(object, key, context.record);
    return {
      cef_notify_is_ready: function () {
        send('cef_notify_is_ready', []);
      },
      cef_notify_on_property_change: function (change) {
        if (arguments.length < 1 || !v8IsObject(change)) throw fail(kPropertyChangeExpectedObject);
        const propName = lookUpMember(change, 'propName');
        if (propName === null) throw fail(kPropertyChangeNoPropName);
        const args = [{ string: v8GetStringValue(propName.value) }];
        // `value` is looked up anew for every test and for the final read.
        const readValue = () => {
          const found = lookUpMember(change, 'value');
          if (found === null) throw fail(kPropertyChangeNoValue);
          return found.value;
        };
        // The final read must be of the kind its test found: a getter that
        // answers differently would otherwise send a value the page never gave.
        const readAs = (isKind) => {
          const value = readValue();
          if (!isKind(value)) throw fail(kPropertyChangeValueChanged);
          return value;
        };
        const isBool = (v) => typeof v === 'boolean';
        const isNumber = (v) => typeof v === 'number';
        const isString = (v) => typeof v === 'string';
        if (v8IsInt(readValue())) {
          const value = readAs(v8IsInt);
          // An integer past the signed range goes out as a double rather than
          // as its bits read as a negative integer.
          if (value > kInt32Max) args.push({ double: v8GetDoubleValue(value) });
          else args.push({ int: v8GetIntValue(value) });
        } else if (isBool(readValue())) {
          args.push({ bool: v8GetBoolValue(readAs(isBool)) });
        } else if (isNumber(readValue())) {
          args.push({ double: v8GetDoubleValue(readAs(isNumber)) });
        } else if (isString(readValue())) {
          args.push({ string: v8GetStringValue(readAs(isString)) });
        }
        send('cef_notify_on_property_change', args);
      },
      cef_execute_command: function (command) {
        if (arguments.length < 1) throw fail(kExecuteCommandExpectedString);
        send('cef_execute_command', [{ string: v8GetStringValue(command) }]);
      },
      cef_apply_auto_size: function (a, b, c, d) {
        if (arguments.length < 4) throw fail(kAutoSizeExpectedFour + arguments.length);
        send('cef_apply_auto_size', [a, b, c, d].map((v) => ({ int: v8GetIntValue(v) })));
      },
      cef_prepare_renderer: function () {
        send('cef_prepare_renderer', [{ int: settings.processId | 0 }]);
      },
      cef_check_browser_memory: function () {
        let inUse;
        try {
          inUse = typeof settings.memoryInUse === 'function' ? settings.memoryInUse() : settings.memoryInUse;
        } catch (ignored) {
          inUse = null;
        }
        if (typeof inUse !== 'number' || Number.isNaN(inUse)) throw fail(kMemoryUnreadable);
        // Clamped into the signed 32-bit range, never wrapped.
        const figure = Math.min(Math.max(Math.trunc(inUse), 0), kInt32Max);
        send('cef_notify_on_property_change', [{ string: 'virtual_memory_check' }, { int: figure }]);
      },
    };
  };

  // --- The browser side of the message router, with the test's handlers. ---
  const findHandler = (request) => {
    for (let i = handlers.length - 1; i >= 0; i--) {
      const { matcher, handler } = handlers[i];
      const matches = typeof matcher === 'string' ? matcher === request
        : matcher instanceof RegExp ? (matcher.lastIndex = 0, matcher.test(request))
          : matcher(request);
      if (matches) return handler;
    }
    return null;
  };

  const hostReceivesQuery = (contextId, requestId, request, persistent) => {
    let ended = false;
    let cancelled = false;
    const cancelListeners = [];
    // The answer message reaches the renderer in a task; CEF's router runs
    // the page's callback from a further task that it posts then. Whether
    // the query is still pending is asked only there.
    const deliver = (answer) => schedule(() => schedule(() => {
      const entry = pending.get(requestId);
      if (entry === undefined) return; // cancelled, or its context released, meanwhile
      if (answer.success) {
        if (!entry.persistent) pending.delete(requestId);
        callPage(entry.context, entry.onSuccess, [answer.response]);
      } else {
        pending.delete(requestId);
        callPage(entry.context, entry.onFailure, [answer.code, answer.message]);
      }
    }));
    const handle = {
      request,
      persistent,
      requestId,
      contextId,
      get cancelled() { return cancelled; },
      success(response) {
        if (cancelled) return;
        if (ended) throw new Error('query ' + requestId + ' has already ended');
        if (typeof response !== 'string') throw new TypeError('a query response must be a string');
        if (!persistent) {
          ended = true;
          hostQueries.delete(requestId);
        }
        deliver({ success: true, response });
      },
      failure(code, message) {
        if (cancelled) return;
        if (ended) throw new Error('query ' + requestId + ' has already ended');
        if (!Number.isInteger(code) || !v8IsInt(code)) throw new TypeError('a failure code must be a 32-bit integer');
        ended = true;
        hostQueries.delete(requestId);
        deliver({ success: false, code: code | 0, message: String(message === undefined ? '' : message) });
      },
      onCancel(listener) {
        cancelListeners.push(listener);
      },
    };
    const cancel = () => {
      if (ended) return;
      ended = true;
      cancelled = true;
      hostQueries.delete(requestId);
      for (const listener of cancelListeners) listener();
    };
    hostQueries.set(requestId, { contextId, cancel });

    const handler = findHandler(request);
    if (handler === null) {
      handle.failure(kNoHandlerCode, kNoHandlerMessage);
      return;
    }
    const answerWith = (result) => {
      if (typeof result === 'string') handle.success(result);
      else if (result !== undefined) throw new TypeError('a query handler must return a string, a promise of one, or nothing');
    };
    const failWith = (error) => {
      if (isObjectLike(error) && Number.isInteger(error.code)) {
        handle.failure(error.code, error.message);
      } else {
        // A handler fault is a fault of the test: let it surface as such.
        defaultDefer(() => { throw error; });
      }
    };
    let result;
    try {
      result = handler(request, handle);
    } catch (error) {
      failWith(error);
      return;
    }
    if (isObjectLike(result) && typeof result.then === 'function') {
      asyncAnswers++;
      Promise.resolve(result).then(answerWith, failWith)
        .catch((error) => defaultDefer(() => { throw error; }))
        .finally(() => { asyncAnswers--; });
    } else {
      try {
        answerWith(result);
      } catch (error) {
        defaultDefer(() => { throw error; });
      }
    }
  };
  // A request id of 0 cancels every query of the context.
  const hostReceivesCancel = (contextId, requestId) => {
    for (const [id, query] of hostQueries) {
      if (query.contextId === contextId && (requestId === 0 || id === requestId)) query.cancel();
    }
  };

  // --- The renderer side of the message router: CEF's, in one context. ---
  const makeRouter = (context) => {
    const { fail } = context;
    // CEF's router gives a context its id when it first needs one.
    const contextId = () => {
      if (context.id === 0) context.id = ++lastContextId;
      return context.id;
    };
    return {
      cefQuery: function (query) {
        if (context.released) throw fail(frameGone('cefQuery'));
        if (arguments.length !== 1 || !v8IsObject(query)) throw fail(kQueryExpectingObject);
        // Each member is read once, with the page's getters; what a read
        // gives is what counts. Optional members are read only when present.
        const request = lookUp(query, 'request', context.record);
        if (request === null || typeof request.value !== 'string') throw fail(kQueryRequestRequired);
        const members = {};
        for (const [name, type, isType] of kOptionalMembers) {
          if (!hasMember(query, name)) continue;
          const found = lookUp(query, name, context.record);
          if (found === null || !isType(found.value)) throw fail(memberTypeError(name, type));
          members[name] = found.value;
        }
        // A getter may have released the context.
        if (context.released) throw fail(frameGone('cefQuery'));
        const persistent = members.persistent === true;
        const id = contextId();
        const requestId = ++lastRequestId;
        pending.set(requestId, { context, persistent, onSuccess: members.onSuccess, onFailure: members.onFailure });
        context.record({
          name: 'cefQueryMsg',
          args: [{ int: id }, { int: requestId }, { string: request.value }, { bool: persistent }],
        });
        schedule(() => hostReceivesQuery(id, requestId, request.value, persistent));
        return requestId;
      },
      cefQueryCancel: function (requestId) {
        if (context.released) throw fail(frameGone('cefQueryCancel'));
        if (arguments.length !== 1 || !v8IsInt(requestId)) throw fail(kCancelExpectingInteger);
        const requested = v8GetIntValue(requestId);
        if (requested === 0) return false; // reserved
        const id = contextId();
        const entry = pending.get(requested);
        // Only a query of this context can be cancelled from it.
        if (entry === undefined || entry.context !== context) return false;
        pending.delete(requested);
        context.record({ name: 'cefQueryCancelMsg', args: [{ int: id }, { int: requested }] });
        schedule(() => hostReceivesCancel(id, requested));
        return true;
      },
    };
  };

  // --- Contexts. ---
  const openContext = (global, browser, frame) => {
    // Errors thrown into the page are made in the page's own realm, so that
    // `instanceof Error` holds there also when it is a vm context's global.
    const PageError = typeof global.Error === 'function' ? global.Error : Error;
    const context = {
      browser,
      frame,
      id: 0,
      released: false,
      fail: (text) => new PageError(text),
      record: (entry) => records.push(Object.assign({ browser, frame }, entry)),
      saved: [],
    };
    const define = (name, value, attributes) => {
      context.saved.push([name, Object.getOwnPropertyDescriptor(global, name)]);
      Object.defineProperty(global, name, Object.assign({ value }, attributes));
    };
    const bridge = makeBridge(context);
    for (const name of kBridgeFunctionNames) {
      define(name, bridge[name], { writable: true, enumerable: true, configurable: true });
    }
    // Read-only and hidden like the router's own; configurable (unlike the
    // router's) only so that release can take them away again.
    const router = makeRouter(context);
    define('cefQuery', router.cefQuery, { writable: false, enumerable: false, configurable: true });
    define('cefQueryCancel', router.cefQueryCancel, { writable: false, enumerable: false, configurable: true });
    // In a browser, focus changes of the context's document reach the
    // renderer as CEF's OnFocusedNodeChanged would: the element that took
    // the focus, or none when it left every element.
    const document = global.document;
    let stopWatchingFocus = () => {};
    if (settings.focus && isObjectLike(document) && typeof document.addEventListener === 'function') {
      const onFocusIn = (event) => focusChanged(context, isEditableElement(event.target));
      const onFocusOut = (event) => {
        if (event.relatedTarget) return;  // a focusin follows
        const active = document.activeElement;
        if (!active || active === document.body || active === document.documentElement) {
          focusChanged(context, false);
        }
      };
      document.addEventListener('focusin', onFocusIn, true);
      document.addEventListener('focusout', onFocusOut, true);
      stopWatchingFocus = () => {
        document.removeEventListener('focusin', onFocusIn, true);
        document.removeEventListener('focusout', onFocusOut, true);
      };
    }
    context.release = () => {
      if (context.released) return;
      context.released = true;
      stopWatchingFocus();
      // CEF's router: one cancellation for all the pending queries of the
      // context, sent only when it has an id and such queries.
      let cancelled = 0;
      for (const [requestId, entry] of pending) {
        if (entry.context !== context) continue;
        pending.delete(requestId);
        cancelled++;
      }
      if (context.id !== 0 && cancelled > 0) {
        const id = context.id;
        context.record({ name: 'cefQueryCancelMsg', args: [{ int: id }, { int: 0 }] });
        schedule(() => hostReceivesCancel(id, 0));
      }
      for (const [name, descriptor] of context.saved.reverse()) {
        if (descriptor === undefined) delete global[name];
        else Object.defineProperty(global, name, descriptor);
      }
    };
    return context;
  };

  // What a test holds of one context.
  const contextHandle = (context) => ({
    browser: context.browser,
    frame: context.frame,
    // CEF's router's id of the context: 0 until it first calls cefQuery or
    // cefQueryCancel.
    get contextId() {
      return context.id;
    },
    // Adds a console line of the context's frame, as pellucid-host shows the
    // page's console output.
    recordConsole(text) {
      context.record({ console: String(text) });
    },
    // Adds a script error line of the context's frame, as pellucid-host
    // shows an uncaught error.
    recordError(error) {
      context.record({ error: describeError(error) });
    },
    // Ends the script context as the host does on navigation or when its
    // frame goes: its pending queries are forgotten without a callback, the
    // host hears one cancellation for all of them ([context id, 0]), and the
    // functions are taken off its global (what they replaced is put back).
    // Router functions kept from it throw from then on.
    release: context.release,
  });

  const main = contextHandle(openContext(target, settings.browser, settings.frame));

  return {
    // The first context's (see contextHandle).
    get contextId() {
      return main.contextId;
    },
    recordConsole: main.recordConsole,
    recordError: main.recordError,
    release: main.release,

    // Everything the host received, in order, from every context:
    // { browser, frame, name, args } for messages, { browser, frame, console }
    // and { browser, frame, error } for what recordConsole() and failing page
    // callbacks add.
    records,

    // The messages only, optionally only those of one name.
    messages(name) {
      return records.filter((r) => 'name' in r && (name === undefined || r.name === name));
    },

    // The records as pellucid-host prints them, one JSON text per record.
    lines() {
      return records.map(formatRecord);
    },

    clear() {
      records.length = 0;
    },

    // Answers the queries whose request matches `matcher` (a string for an
    // exact match, a RegExp, or a predicate); the handler registered last
    // wins. handler(request, query) may return a response string or a promise
    // of one; throw (or reject with) an error that has an integer `code` to
    // answer with a failure; or return nothing and answer through
    // query.success(response) / query.failure(code, message), any number of
    // successes for a persistent query. query.onCancel(listener) hears of a
    // cancellation. Returns a function that removes the handler.
    onQuery(matcher, handler) {
      if (typeof matcher !== 'string' && !(matcher instanceof RegExp) && typeof matcher !== 'function') {
        throw new TypeError('onQuery: matcher must be a string, a RegExp or a function');
      }
      if (typeof handler !== 'function') throw new TypeError('onQuery: handler must be a function');
      const entry = { matcher, handler };
      handlers.push(entry);
      return () => {
        const at = handlers.indexOf(entry);
        if (at >= 0) handlers.splice(at, 1);
      };
    },

    // The number of queries of the process's pages still waiting for an
    // answer (or, for persistent ones, not ended).
    get pendingQueries() {
      return pending.size;
    },

    // Another script context of the same renderer process on `global`: a
    // frame of its own, or the new document of a frame (release the old
    // one first, as the host does). options: `browser` and `frame`, by
    // default those of the first context.
    addContext(global, contextOptions) {
      if (!isObjectLike(global)) throw new TypeError('addContext: global must be a global object');
      const given = contextOptions === undefined ? {} : contextOptions;
      if (!isObjectLike(given)) throw new TypeError('addContext: options must be an object');
      for (const key of Object.keys(given)) {
        if (key !== 'browser' && key !== 'frame') throw new TypeError(`addContext: unknown option ${key}`);
      }
      const { browser = settings.browser, frame = settings.frame } = given;
      return contextHandle(openContext(global, browser, frame));
    },

    // Resolves once nothing is in flight any more: every query has reached
    // the host side, every answer given so far has reached the page, and the
    // promise reactions that they caused have run. Rejects with the first
    // error that a page callback threw since the last settle().
    async settle() {
      do {
        await new Promise((resolve) => defaultDefer(resolve));
      } while (queue.length > 0 || asyncAnswers > 0);
      if (faults.length > 0) {
        const first = faults[0];
        faults.length = 0;
        throw first;
      }
    },
  };
}
