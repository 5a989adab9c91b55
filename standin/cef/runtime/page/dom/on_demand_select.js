// Domino's selectors (querySelector, querySelectorAll, matches, closest),
// which a document loads the first time its page uses one: the DOM's bundle
// has a stand-in that loads this (bundle.mjs).
globalThis.__pellucidOnDemand = require('@mixmark-io/domino/lib/select.js');
