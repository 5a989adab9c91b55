// The child frame of router-scenario.json. It queries before the main frame
// does, so its context is the first that the router numbers, although it was
// created second; run again in the frame's next document, it gets the next
// id. Its held query is pending when the context goes.
/// <reference path="../pellucid-bridge.global.d.ts" />

(() => {
  const log = (...parts: unknown[]): void => console.log(['child:', ...parts].join(' '));
  // The reserved id 0 cancels nothing and numbers no context.
  log('cancel 0', cefQueryCancel(0));
  log('held query', cefQuery({ request: 'held.child', onFailure: (code, message) => log('held failed', code, message) }));
  PellucidBridge.query('kit.child').then((response) => log('kit answered', response));
})();
