// A user's actions (user_actions.js), which a document loads the first time
// a user acts on it (page_dom.js asks host.loadOnDemand('actions')): a
// bundle of its own, as on_demand_url.js.
import { makeUserActions } from './user_actions.js';

globalThis.__pellucidOnDemand = { makeUserActions };
