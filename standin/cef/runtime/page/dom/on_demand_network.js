// fetch() and XMLHttpRequest (network.js), which a document loads the first
// time its page uses one of them (page_dom.js asks
// host.loadOnDemand('network')): a bundle of its own, as on_demand_url.js.
import { installNetwork } from './network.js';

globalThis.__pellucidOnDemand = { installNetwork };
