// Blob, File and FileReader: bytes held in memory (charged to the
// renderer's script memory as any typed array is), read in a later task as
// Chromium reads them. A bundle of its own (on_demand_blobs.js), which a
// document loads the first time its page uses one of them; blobs.js keeps
// what the document's own code needs of blobs.

// A type as Blob keeps it: lower case, or '' when it has a character
// outside U+0020 to U+007E.
function normalizeType(type) {
  const text = String(type);
  return /^[\x20-\x7e]*$/.test(text) ? text.toLowerCase() : '';
}

function partBytes(part, bytesOf, endings, encoder, interfaceName) {
  const bytes = bytesOf(part);
  if (bytes) return bytes;
  if (part instanceof ArrayBuffer) return new Uint8Array(part.slice(0));
  if (ArrayBuffer.isView(part)) return new Uint8Array(part.buffer.slice(part.byteOffset, part.byteOffset + part.byteLength));
  if (typeof part === 'symbol') {
    throw new TypeError(`Failed to construct '${interfaceName}': Cannot convert a Symbol value to a string`);
  }
  let text = String(part);
  // Native line endings are Windows', where CEF runs.
  if (endings === 'native') text = text.replace(/\r\n|\r|\n/g, '\r\n');
  return encoder.encode(text);
}

function concatenate(chunks) {
  const size = chunks.reduce((total, chunk) => total + chunk.length, 0);
  const bytes = new Uint8Array(size);
  let offset = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, offset);
    offset += chunk.length;
  }
  return bytes;
}

// A relative position of slice(), clamped to [0, size].
function clampPosition(value, size, fallback) {
  if (value === undefined) return fallback;
  let position = Math.trunc(Number(value)) || 0;
  if (position < 0) position = Math.max(size + position, 0);
  return Math.min(position, size);
}

// The classes, made in a context the first time its page uses one of
// them. What they share with the document's bundle comes in: the bytes of
// every blob (`contents`), DOMException and the handler properties.
export function makeBlobClasses(global, { EventTarget, classes, contents, DOMException, defineHandlerProperties }) {
  const bytesOf = (value) => (value !== null && typeof value === 'object' && contents.get(value)) || null;
  const encoder = new global.TextEncoder();
  const blobParts = (parts, options, interfaceName) => {
    if (parts !== undefined && (parts === null || typeof parts !== 'object' || !(Symbol.iterator in parts))) {
      throw new TypeError(`Failed to construct '${interfaceName}': The provided value cannot be converted to a sequence.`);
    }
    const endings = options?.endings ?? 'transparent';
    if (endings !== 'transparent' && endings !== 'native') {
      throw new TypeError(`Failed to construct '${interfaceName}': Failed to read the 'endings' property from 'BlobPropertyBag': The provided value '${endings}' is not a valid enum value of type EndingType.`);
    }
    return concatenate(Array.from(parts ?? [], (part) => partBytes(part, bytesOf, endings, encoder, interfaceName)));
  };

  class Blob {
    #type;
    constructor(parts = undefined, options = undefined) {
      contents.set(this, blobParts(parts, options, new.target === File ? 'File' : 'Blob'));
      this.#type = options?.type === undefined ? '' : normalizeType(options.type);
    }
    get size() {
      return contents.get(this).length;
    }
    get type() {
      return this.#type;
    }
    slice(start, end, contentType) {
      const bytes = contents.get(this);
      const from = clampPosition(start, bytes.length, 0);
      const to = clampPosition(end, bytes.length, bytes.length);
      const blob = new Blob([], { type: contentType === undefined ? '' : contentType });
      contents.set(blob, bytes.slice(from, Math.max(from, to)));
      return blob;
    }
    text() {
      return Promise.resolve(new global.TextDecoder().decode(contents.get(this)));
    }
    arrayBuffer() {
      return Promise.resolve(contents.get(this).slice().buffer);
    }
  }
  Object.defineProperty(Blob.prototype, Symbol.toStringTag, { value: 'Blob', configurable: true });

  class File extends Blob {
    #name;
    #lastModified;
    constructor(bits, name, options = undefined) {
      if (arguments.length < 2) {
        throw new TypeError(`Failed to construct 'File': 2 arguments required, but only ${arguments.length} present.`);
      }
      super(bits, options);
      this.#name = String(name);
      const modified = options?.lastModified;
      this.#lastModified = modified === undefined ? Math.floor(global.Date.now()) : Math.trunc(Number(modified)) || 0;
    }
    get name() {
      return this.#name;
    }
    get lastModified() {
      return this.#lastModified;
    }
    get webkitRelativePath() {
      return '';
    }
  }
  Object.defineProperty(File.prototype, Symbol.toStringTag, { value: 'File', configurable: true });

  // Reads in tasks of its own, as Chromium does: loadstart, then progress,
  // load and loadend with the whole result (blobs are in memory).
  class FileReader extends EventTarget {
    static EMPTY = 0;
    static LOADING = 1;
    static DONE = 2;
    #readyState = 0;
    #result = null;
    #read = 0;  // counts reads, so that an aborted one finishes nothing
    constructor() {
      super();
    }
    get readyState() {
      return this.#readyState;
    }
    get result() {
      return this.#result;
    }
    get error() {
      return null;
    }
    readAsArrayBuffer(blob) {
      this.#start('readAsArrayBuffer', blob, (bytes) => bytes.slice().buffer);
    }
    readAsBinaryString(blob) {
      this.#start('readAsBinaryString', blob, (bytes) => {
        let text = '';
        for (let i = 0; i < bytes.length; i += 8192) text += String.fromCharCode(...bytes.subarray(i, i + 8192));
        return text;
      });
    }
    readAsText(blob, label = 'utf-8') {
      this.#start('readAsText', blob, (bytes) => {
        let decoder;
        try {
          decoder = new global.TextDecoder(label);
        } catch (ignored) {
          decoder = new global.TextDecoder();  // an unknown label reads as UTF-8
        }
        return decoder.decode(bytes);
      });
    }
    readAsDataURL(blob) {
      this.#start('readAsDataURL', blob, (bytes) => {
        let binary = '';
        for (let i = 0; i < bytes.length; i += 8192) binary += String.fromCharCode(...bytes.subarray(i, i + 8192));
        return `data:${blob.type || 'application/octet-stream'};base64,${global.btoa(binary)}`;
      });
    }
    abort() {
      if (this.#readyState !== 1) {
        this.#result = null;
        return;
      }
      this.#read++;
      this.#readyState = 2;
      this.#result = null;
      this.#fire('abort', 0, 0);
      if (this.#readyState !== 1) this.#fire('loadend', 0, 0);
    }
    #start(method, blob, convert) {
      const bytes = bytesOf(blob);
      if (!bytes) {
        throw new TypeError(`Failed to execute '${method}' on 'FileReader': parameter 1 is not of type 'Blob'.`);
      }
      if (this.#readyState === 1) {
        throw new DOMException(`Failed to execute '${method}' on 'FileReader': The object is already busy reading Blobs.`, 'InvalidStateError');
      }
      const read = ++this.#read;
      this.#readyState = 1;
      this.#result = null;
      const size = bytes.length;
      global.setTimeout(() => {
        if (read !== this.#read) return;
        this.#fire('loadstart', 0, size);
        global.setTimeout(() => {
          if (read !== this.#read) return;
          this.#fire('progress', size, size);
          if (read !== this.#read) return;
          this.#result = convert(bytes);
          this.#readyState = 2;
          this.#fire('load', size, size);
          if (this.#readyState !== 1) this.#fire('loadend', size, size);
        }, 0);
      }, 0);
    }
    #fire(type, loaded, total) {
      this._dispatchEvent(new classes.ProgressEvent(type, { lengthComputable: true, loaded, total }), true);
    }
  }
  defineHandlerProperties(FileReader.prototype, ['loadstart', 'progress', 'load', 'abort', 'error', 'loadend']);

  return { Blob, File, FileReader };
}
