// The xpath library, which a document loads the first time its page
// evaluates an XPath expression (page_dom.js asks
// host.loadOnDemand('xpath')): a bundle of its own, as on_demand_url.js.
globalThis.__pellucidOnDemand = require('xpath');
