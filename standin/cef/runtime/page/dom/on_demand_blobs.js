// Blob, File and FileReader (blob_classes.js), which a document loads the
// first time its page uses one of them (blobs.js asks for them through
// host.loadOnDemand('blobs')): a bundle of its own, as on_demand_url.js.
import { makeBlobClasses } from './blob_classes.js';

globalThis.__pellucidOnDemand = { makeBlobClasses };
