// whatwg-url, which a document loads the first time its page uses URL or
// URLSearchParams (page_dom.js asks host.loadOnDemand('url')): a bundle of
// its own, compiled once per renderer and instantiated in a context only
// then, so that a document that never uses URL doesn't pay for its code.
globalThis.__pellucidOnDemand = require('whatwg-url');
