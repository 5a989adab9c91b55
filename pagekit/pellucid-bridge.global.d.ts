// Typings of the plain script form, pellucid-bridge.global.js: loaded as a
// classic script it defines the one global PellucidBridge, whose members are
// the ES module's exports. Include this file (a triple-slash reference or the
// tsconfig's "files") in a page that uses the plain script form.
import * as Bridge from './pellucid-bridge.js';

declare global {
  /** The page kit's namespace object, defined by pellucid-bridge.global.js. */
  var PellucidBridge: typeof Bridge;
}
