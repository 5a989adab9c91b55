// What the document's bundle keeps of blobs: the bytes of each (for fetch,
// Response and FormData), the globals Blob, File and FileReader as getters
// that load their classes (blob_classes.js, a bundle of its own) the first
// time a page uses one, and the blob: URLs of URL.createObjectURL.

import { defineHandlerProperties } from './events.js';
import { DOMException } from './web_globals.js';

const contents = new WeakMap();  // Blob -> Uint8Array, never changed

// The bytes of a blob (shared: not to be changed), or null for another value.
export function bytesOf(value) {
  return (value !== null && typeof value === 'object' && contents.get(value)) || null;
}

export function installBlobs(global, defineValue, EventTarget, classes, loadLibrary) {
  let made = null;
  for (const name of ['Blob', 'File', 'FileReader']) {
    Object.defineProperty(global, name, {
      get() {
        made ??= loadLibrary().makeBlobClasses(global,
          { EventTarget, classes, contents, DOMException, defineHandlerProperties });
        defineValue(name, made[name]);
        return made[name];
      },
      set(value) {
        defineValue(name, value);
      },
      enumerable: false,
      configurable: true,
    });
  }

  // blob: URLs, for this context's document: blob:ORIGIN/UUID.
  const urls = new Map();
  const createObjectURL = function createObjectURL(blob) {
    if (!bytesOf(blob)) {
      throw new TypeError("Failed to execute 'createObjectURL' on 'URL': Overload resolution failed.");
    }
    const url = `blob:${global.origin}/${global.crypto.randomUUID()}`;
    urls.set(url, blob);
    return url;
  };
  const revokeObjectURL = function revokeObjectURL(url) {
    urls.delete(String(url));
  };
  return {
    // Puts URL.createObjectURL and revokeObjectURL on the URL class.
    addToUrl(URL) {
      for (const [name, value] of [['createObjectURL', createObjectURL], ['revokeObjectURL', revokeObjectURL]]) {
        Object.defineProperty(URL, name, { value, writable: true, enumerable: true, configurable: true });
      }
    },
    // The blob of a blob: URL (its fragment aside), or null.
    blobOf(url) {
      return urls.get(String(url).replace(/#.*$/, '')) ?? null;
    },
  };
}
