// The forms of a document (forms.js), which it installs the first time it
// needs them (page_dom.js asks host.loadOnDemand('forms')): a bundle of its
// own, as on_demand_url.js.
import { installForms } from './forms.js';

globalThis.__pellucidOnDemand = { installForms };
