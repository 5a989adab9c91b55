// MutationObserver over the document's mutations (domino reports those of
// nodes in the document: a detached subtree is not observed), and
// IntersectionObserver and ResizeObserver over the fixed viewport: every
// observed element is reported once, intersecting, with a rectangle of the
// viewport's width.

import { kViewportHeight, kViewportWidth } from './web_globals.js';

const kInsert = 6;
const kRemove = 4;
const kMove = 5;
const kAttr = 2;
const kRemoveAttr = 3;
const kValue = 1;

function requireFunction(what, callback) {
  if (typeof callback !== 'function') {
    throw new TypeError(`Failed to construct '${what}': parameter 1 is not of type '${what.replace('Observer', '')}Callback'.`);
  }
}

function rectangle(x, y, width, height) {
  return { x, y, width, height, top: y, left: x, right: x + width, bottom: y + height };
}

export function installObservers(global, defineValue, reportException) {
  const observers = new Set();
  let notifyQueued = false;

  function notify() {
    notifyQueued = false;
    for (const observer of Array.from(observers)) {
      const records = observer.takeRecords();
      if (records.length === 0) continue;
      try {
        observer._callback.call(observer, records, observer);
      } catch (error) {
        reportException(error);
      }
    }
  }

  function makeRecord(init) {
    return Object.assign({
      type: '', target: null, addedNodes: [], removedNodes: [], previousSibling: null,
      nextSibling: null, attributeName: null, attributeNamespace: null, oldValue: null,
    }, init);
  }

  class MutationObserver {
    constructor(callback) {
      requireFunction('MutationObserver', callback);
      this._callback = callback;
      this._records = [];
      this._targets = new Map();  // node -> options
    }
    observe(target, options = {}) {
      if (!target || typeof target.nodeType !== 'number') {
        throw new TypeError("Failed to execute 'observe' on 'MutationObserver': parameter 1 is not of type 'Node'.");
      }
      const o = { ...options };
      if ((o.attributeOldValue || o.attributeFilter !== undefined) && o.attributes === undefined) o.attributes = true;
      if (o.characterDataOldValue && o.characterData === undefined) o.characterData = true;
      if (!o.childList && !o.attributes && !o.characterData) {
        throw new TypeError("Failed to execute 'observe' on 'MutationObserver': The options object must set at least one of 'attributes', 'characterData', or 'childList' to true.");
      }
      if (o.attributeOldValue && !o.attributes) {
        throw new TypeError("Failed to execute 'observe' on 'MutationObserver': The options object may only set 'attributeOldValue' to true when 'attributes' is true or not present.");
      }
      this._targets.set(target, o);
      observers.add(this);
    }
    disconnect() {
      this._targets.clear();
      this._records = [];
      observers.delete(this);
    }
    takeRecords() {
      const records = this._records;
      this._records = [];
      return records;
    }
    // The options under which `node`'s mutation reaches this observer, or
    // null.
    _interest(node, test) {
      for (const [target, options] of this._targets) {
        if ((target === node || (options.subtree && target.contains(node))) && test(options)) return options;
      }
      return null;
    }
    _queue(record) {
      this._records.push(record);
      if (!notifyQueued) {
        notifyQueued = true;
        global.queueMicrotask(notify);
      }
    }
  }
  defineValue('MutationObserver', MutationObserver);

  // What the document's mutation handler passes on.
  const onMutation = (mutation) => {
    if (observers.size === 0) return;
    let record = null;
    let node = mutation.target;
    let test = () => false;
    switch (mutation.type) {
      case kInsert:
      case kMove:
        node = mutation.node.parentNode;
        record = {
          type: 'childList', target: node, addedNodes: [mutation.node],
          previousSibling: mutation.node.previousSibling, nextSibling: mutation.node.nextSibling,
        };
        test = (o) => o.childList;
        break;
      case kRemove:
        record = {
          type: 'childList', target: node, removedNodes: [mutation.node],
          previousSibling: mutation.node.previousSibling, nextSibling: mutation.node.nextSibling,
        };
        test = (o) => o.childList;
        break;
      case kAttr:
      case kRemoveAttr: {
        const attr = mutation.attr;
        record = {
          type: 'attributes', target: node, attributeName: attr.localName,
          attributeNamespace: attr.namespaceURI ?? null,
          oldValue: mutation.type === kRemoveAttr ? attr.value : mutation.oldValue ?? null,
        };
        test = (o) => o.attributes && (!o.attributeFilter || o.attributeFilter.includes(attr.localName));
        break;
      }
      case kValue:
        record = { type: 'characterData', target: node };
        test = (o) => o.characterData;
        break;
      default:
        return;
    }
    if (!node) return;
    for (const observer of observers) {
      const options = observer._interest(node, test);
      if (!options) continue;
      const withOld = record.type === 'attributes' ? options.attributeOldValue
        : record.type === 'characterData' ? options.characterDataOldValue : false;
      observer._queue(makeRecord({ ...record, oldValue: withOld ? record.oldValue ?? null : null }));
    }
  };

  // Observers of the viewport: each observed element once, in a task.
  function viewportObserver(name, entryOf) {
    const Observer = {
      [name]: class {
        constructor(callback, options) {
          requireFunction(name, callback);
          this._callback = callback;
          this._elements = new Set();
          this._pending = [];
          this.root = options?.root ?? null;
          this.rootMargin = options?.rootMargin ?? '0px 0px 0px 0px';
          this.thresholds = [].concat(options?.threshold ?? 0);
        }
        observe(element) {
          if (this._elements.has(element)) return;
          this._elements.add(element);
          this._pending.push(element);
          if (this._pending.length === 1) {
            global.setTimeout(() => {
              const entries = this._pending.filter((e) => this._elements.has(e)).map(entryOf);
              this._pending = [];
              if (entries.length === 0) return;
              try {
                this._callback.call(this, entries, this);
              } catch (error) {
                reportException(error);
              }
            }, 0);
          }
        }
        unobserve(element) {
          this._elements.delete(element);
        }
        disconnect() {
          this._elements.clear();
        }
        takeRecords() {
          return [];
        }
      },
    }[name];
    defineValue(name, Observer);
  }
  const viewport = rectangle(0, 0, kViewportWidth, kViewportHeight);
  viewportObserver('IntersectionObserver', (target) => {
    const bounds = target.getBoundingClientRect();
    return {
      target, time: global.performance.now(), rootBounds: viewport, boundingClientRect: bounds,
      intersectionRect: bounds, isIntersecting: true, intersectionRatio: 1,
    };
  });
  viewportObserver('ResizeObserver', (target) => {
    const bounds = target.getBoundingClientRect();
    const size = [{ inlineSize: bounds.width, blockSize: bounds.height }];
    return {
      target, contentRect: rectangle(0, 0, bounds.width, bounds.height), borderBoxSize: size,
      contentBoxSize: size, devicePixelContentBoxSize: size,
    };
  });

  return { onMutation, rectangle };
}
