// The main frame of router-scenario.json: its context is numbered after the
// child's. Then the order in which answers reach the page: each callback
// runs from a task of its own, after the page's own code and promise jobs,
// with the promise jobs it queues run before the next callback; and a
// cancel from a callback drops the answer that had already arrived.
/// <reference path="../pellucid-bridge.global.d.ts" />

(() => {
  const log = (...parts: unknown[]): void => console.log(['main:', ...parts].join(' '));
  log('held query', cefQuery({ request: 'held.main' }));
  cefQuery({
    request: 'ticks',
    persistent: true,
    onSuccess: (tick) => {
      log('tick', tick);
      Promise.resolve().then(() => log('job after tick', tick));
    },
  });
  cefQuery({ request: 'nobody', onFailure: (code, message) => log('nobody failed', code, message) });
  const stop: number = cefQuery({
    request: 'stop',
    persistent: true,
    onSuccess: (response) => log('stop', response, 'cancelled', cefQueryCancel(stop)),
  });
  PellucidBridge.query('kit.main').then((response) => log('kit answered', response));
  Promise.resolve().then(() => log('page job'));
  log('after the calls');
})();
