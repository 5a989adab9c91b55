// Range and Selection (ranges.js), which a document loads the first time its
// page uses a range or its selection (page_dom.js asks
// host.loadOnDemand('ranges')): a bundle of its own, as on_demand_url.js.
import { installRanges } from './ranges.js';

globalThis.__pellucidOnDemand = { installRanges };
