// Domino's CSSStyleDeclaration and its parser, which a document loads the
// first time its page reads an element's style: the DOM's bundle has a
// stand-in that loads this (bundle.mjs).
globalThis.__pellucidOnDemand = require('@mixmark-io/domino/lib/CSSStyleDeclaration.js');
