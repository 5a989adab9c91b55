// Event dispatch as the DOM standard has it, in place of domino's: listener
// options (capture, once, passive, signal), the window at the end of the
// path of a node's event (except `load`), capture listeners before the
// others at the target, a listener that throws reported while the dispatch
// goes on, composedPath(), cancelBubble and returnValue. Event handlers
// (onclick and the like) run in the place among the listeners where they
// were first set, as HTML orders them.
//
// Also the event classes that domino lacks, each taking its own dictionary
// members only, as WebIDL's dictionaries do.

const kCapturing = 1;
const kAtTarget = 2;
const kBubbling = 3;

// target -> Map(type -> [listener entries]), kept off the objects so that
// a page sees no extra properties.
const listenerLists = new WeakMap();

function flattenOptions(options) {
  if (options === null || typeof options !== 'object') return { capture: Boolean(options) };
  return {
    capture: Boolean(options.capture),
    once: Boolean(options.once),
    passive: Boolean(options.passive),
    signal: options.signal,
  };
}

function listenersOf(target, type, create) {
  let byType = listenerLists.get(target);
  if (!byType) {
    if (!create) return null;
    byType = new Map();
    listenerLists.set(target, byType);
  }
  let list = byType.get(type);
  if (!list && create) {
    list = [];
    byType.set(type, list);
  }
  return list ?? null;
}

export function addListener(target, type, callback, options) {
  if (callback === null || callback === undefined) return;
  const flat = flattenOptions(options);
  if (flat.signal !== undefined && flat.signal !== null && flat.signal.aborted) return;
  type = String(type);
  const list = listenersOf(target, type, true);
  if (list.some((l) => l.callback === callback && l.capture === flat.capture)) return;
  const entry = { callback, capture: flat.capture, once: flat.once, passive: flat.passive, removed: false };
  list.push(entry);
  if (flat.signal) {
    flat.signal.addEventListener('abort', () => removeListener(target, type, callback, { capture: flat.capture }));
  }
}

export function removeListener(target, type, callback, options) {
  const capture = flattenOptions(options).capture;
  const list = listenersOf(target, String(type), false);
  if (!list) return;
  const index = list.findIndex((l) => l.callback === callback && l.capture === capture);
  if (index < 0) return;
  list[index].removed = true;
  list.splice(index, 1);
}

// The targets an event at `target` visits, target first.
function eventPath(target, event, global) {
  const path = [target];
  let node = target;
  while (node) {
    let next = node.parentNode ?? null;
    if (!next && node._shadowHost) {
      // A shadow root: on to its host only for a composed event.
      if (!event.composed) break;
      next = node._shadowHost;
    }
    if (!next && node.nodeType === 9 && node.defaultView === global && event.type !== 'load') {
      path.push(global);
      break;
    }
    if (next) path.push(next);
    node = next;
  }
  return path;
}

// `hooks.afterDispatch(target, event)` runs after a trusted event's
// dispatch: the default actions that follow one (Enter submitting a form).
export function installEvents(global, impl, EventTarget, reportException, hooks) {
  const { Event } = impl;

  function callHandler(event, target) {
    const handler = target._handlers && target._handlers[event.type];
    if (!handler) return;
    let result;
    try {
      // The window's onerror takes an ErrorEvent's parts, as HTML's
      // OnErrorEventHandler does.
      const args = event.type === 'error' && target === global && event instanceof global.ErrorEvent
        ? [event.message, event.filename, event.lineno, event.colno, event.error] : [event];
      result = typeof handler === 'function' ? handler.apply(target, args) : handler.handleEvent.apply(handler, args);
    } catch (error) {
      reportException(error);
    }
    if (event.type === 'error' ? result === true : result === false && event.type !== 'mouseover') {
      event.preventDefault();
    }
  }

  // HTML's microtask checkpoint after a listener: when no page script is
  // below the dispatch (the renderer's own: a user's action, a document's
  // load, a task of ours), the promise jobs that the listener queued run
  // before the next listener, as in Chromium (hooks.checkpoint tells).
  const afterCallback = () => {
    if (hooks.checkpoint) hooks.checkpoint();
  };

  function invoke(event, target, phase, captureListeners) {
    event.currentTarget = target;
    const list = listenersOf(target, event.type, false);
    if (!list) return;
    for (const listener of list.slice()) {
      if (event._immediatePropagationStopped) return;
      if (listener.removed || listener.capture !== captureListeners) continue;
      if (listener.isHandler) {
        callHandler(event, target);
        afterCallback();
        continue;
      }
      if (listener.once) removeListener(target, event.type, listener.callback, { capture: listener.capture });
      event._inPassiveListener = listener.passive;
      try {
        const callback = listener.callback;
        if (typeof callback === 'function') {
          callback.call(target, event);
        } else {
          const handleEvent = callback.handleEvent;
          if (typeof handleEvent !== 'function') {
            throw new TypeError("Failed to execute 'dispatchEvent': the listener has no handleEvent method.");
          }
          handleEvent.call(callback, event);
        }
      } catch (error) {
        reportException(error);
      }
      event._inPassiveListener = false;
      afterCallback();
    }
  }

  function dispatch(target, event, trusted) {
    if (!(event instanceof Event)) {
      throw new TypeError("Failed to execute 'dispatchEvent' on 'EventTarget': parameter 1 is not of type 'Event'.");
    }
    if (event._dispatching) {
      throw new global.DOMException("Failed to execute 'dispatchEvent' on 'EventTarget': The event is already being dispatched.", 'InvalidStateError');
    }
    event._dispatching = true;
    event.isTrusted = trusted;
    event.target = target;
    const path = eventPath(target, event, global);
    event._path = path;
    event.eventPhase = kCapturing;
    for (let i = path.length - 1; i > 0 && !event._propagationStopped; i--) invoke(event, path[i], kCapturing, true);
    if (!event._propagationStopped) {
      event.eventPhase = kAtTarget;
      invoke(event, target, kAtTarget, true);
      if (!event._propagationStopped) invoke(event, target, kAtTarget, false);
    }
    if (event.bubbles) {
      event.eventPhase = kBubbling;
      for (let i = 1; i < path.length && !event._propagationStopped; i++) invoke(event, path[i], kBubbling, false);
    }
    event._dispatching = false;
    event._path = [];
    event.eventPhase = 0;
    event.currentTarget = null;
    event._propagationStopped = false;
    event._immediatePropagationStopped = false;
    if (trusted && hooks.afterDispatch) hooks.afterDispatch(target, event);
    return !event.defaultPrevented;
  }

  Object.defineProperties(EventTarget.prototype, {
    addEventListener: {
      value: function addEventListener(type, callback, options) {
        addListener(this ?? global, type, callback, options);
      },
      writable: true,
      configurable: true,
    },
    removeEventListener: {
      value: function removeEventListener(type, callback, options) {
        removeListener(this ?? global, type, callback, options);
      },
      writable: true,
      configurable: true,
    },
    dispatchEvent: {
      value: function dispatchEvent(event) {
        return dispatch(this ?? global, event, false);
      },
      writable: true,
      configurable: true,
    },
    // An event handler (onclick and the like) takes its place among the
    // listeners when it is first set, and leaves it when set to null.
    _setEventHandler: {
      value: function _setEventHandler(type, handler) {
        const target = this ?? global;
        if (!Object.prototype.hasOwnProperty.call(target, '_handlers') || !target._handlers) {
          Object.defineProperty(target, '_handlers', { value: Object.create(null), writable: true, configurable: true });
        }
        const value = typeof handler === 'function' || (handler !== null && typeof handler === 'object') ? handler : null;
        target._handlers[type] = value;
        const list = listenersOf(target, type, value !== null);
        if (!list) return;
        const index = list.findIndex((l) => l.isHandler);
        if (value === null && index >= 0) {
          list[index].removed = true;
          list.splice(index, 1);
        } else if (value !== null && index < 0) {
          list.push({ isHandler: true, capture: false, removed: false });
        }
      },
      writable: true,
      configurable: true,
    },
    _getEventHandler: {
      value: function _getEventHandler(type) {
        const target = this ?? global;
        return (target._handlers && target._handlers[type]) || null;
      },
      writable: true,
      configurable: true,
    },
    _dispatchEvent: {
      value: function _dispatchEvent(event, trusted) {
        return dispatch(this ?? global, event, Boolean(trusted));
      },
      writable: true,
      configurable: true,
    },
  });

  Object.defineProperties(Event.prototype, {
    composedPath: {
      value: function composedPath() {
        return this._path ? this._path.slice() : [];
      },
      writable: true,
      configurable: true,
    },
    cancelBubble: {
      get() {
        return Boolean(this._propagationStopped);
      },
      set(value) {
        if (value) this._propagationStopped = true;
      },
      configurable: true,
    },
    returnValue: {
      get() {
        return !this.defaultPrevented;
      },
      set(value) {
        if (!value) this.preventDefault();
      },
      configurable: true,
    },
    srcElement: {
      get() {
        return this.target;
      },
      configurable: true,
    },
  });
  for (const [name, value] of [['NONE', 0], ['CAPTURING_PHASE', 1], ['AT_TARGET', 2], ['BUBBLING_PHASE', 3]]) {
    Object.defineProperty(Event.prototype, name, { value, enumerable: true });
  }
}

// An event class whose dictionary has `members` (name -> default), on
// `Base`.
function eventClass(name, Base, members) {
  const EventClass = {
    [name]: class extends Base {
      constructor(type, init) {
        if (arguments.length === 0) {
          throw new TypeError(`Failed to construct '${name}': 1 argument required, but only 0 present.`);
        }
        const base = {};
        const dictionary = init ?? {};
        for (const key of ['bubbles', 'cancelable', 'composed']) {
          if (key in dictionary) base[key] = Boolean(dictionary[key]);
        }
        for (const key of Object.keys(Base._pellucidMembers ?? {})) {
          if (key in dictionary) base[key] = dictionary[key];
        }
        super(String(type), base);
        for (const [key, fallback] of Object.entries(members)) {
          this[key] = key in dictionary && dictionary[key] !== undefined ? dictionary[key] : fallback;
        }
      }
    },
  }[name];
  EventClass._pellucidMembers = { ...(Base._pellucidMembers ?? {}), ...members };
  return EventClass;
}

// The event classes of the platform that domino has not, on domino's.
// The handler properties (onload...) of an event target's own events.
export function defineHandlerProperties(prototype, types) {
  for (const type of types) {
    Object.defineProperty(prototype, 'on' + type, {
      get() {
        return this._getEventHandler(type);
      },
      set(handler) {
        this._setEventHandler(type, handler);
      },
      configurable: true,
    });
  }
}

export function defineEventClasses(defineValue, impl) {
  const { Event, UIEvent, MouseEvent } = impl;
  const classes = {};
  const add = (name, Base, members) => {
    classes[name] = eventClass(name, Base, members);
    defineValue(name, classes[name]);
  };
  add('FocusEvent', UIEvent, { relatedTarget: null, detail: 0, view: null });
  add('InputEvent', UIEvent, { data: null, inputType: '', isComposing: false, detail: 0, view: null, dataTransfer: null });
  add('CompositionEvent', UIEvent, { data: '', detail: 0, view: null });
  add('SubmitEvent', Event, { submitter: null });
  add('MessageEvent', Event, { data: null, origin: '', lastEventId: '', source: null, ports: [] });
  add('ErrorEvent', Event, { message: '', filename: '', lineno: 0, colno: 0, error: undefined });
  add('ProgressEvent', Event, { lengthComputable: false, loaded: 0, total: 0 });
  add('PopStateEvent', Event, { state: null });
  add('HashChangeEvent', Event, { oldURL: '', newURL: '' });
  add('StorageEvent', Event, { key: null, oldValue: null, newValue: null, url: '', storageArea: null });
  add('PromiseRejectionEvent', Event, { promise: undefined, reason: undefined });
  add('PointerEvent', MouseEvent, { pointerId: 0, pointerType: '', isPrimary: false, width: 1, height: 1, pressure: 0 });
  add('WheelEvent', MouseEvent, { deltaX: 0, deltaY: 0, deltaZ: 0, deltaMode: 0 });
  add('AnimationEvent', Event, { animationName: '', elapsedTime: 0, pseudoElement: '' });
  add('TransitionEvent', Event, { propertyName: '', elapsedTime: 0, pseudoElement: '' });
  return classes;
}
