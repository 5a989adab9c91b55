// An example page for the host's renderer, written as a classic script: it
// uses the plain script form of the kit (load pellucid-bridge.global.js
// first) and the six bridge functions as globals.
/// <reference path="../pellucid-bridge.global.d.ts" />

type PropertyValue = import('pellucid-bridge').PropertyValue;

(() => {
  const report = (propName: string, value: PropertyValue): void => {
    cef_notify_on_property_change({ propName, value });
  };

  if (!PellucidBridge.isHosted()) {
    console.log('not in the host: nothing to talk to');
    return;
  }

  cef_apply_auto_size(800, 600, 0, 0);
  report('title', 'Settings \u2014 Pellucid');
  report('itemCount', 3); // an integer
  report('zoom', 1.25); // a double
  report('dirty', false);
  report('selection', null); // arrives without a value
  cef_check_browser_memory();

  // A request with a promise; the failure carries the host's code and text.
  PellucidBridge.query('settings.get').then(
    (settings) => report('settings', settings),
    (error: unknown) => {
      if (error instanceof PellucidBridge.QueryError) {
        report('settings.failed', error.code);
        cef_execute_command('log:' + error.message);
      }
    },
  );

  // A persistent request: one message per answer until it fails or ends.
  PellucidBridge.subscribe('clock.ticks', (tick) => report('clock', tick), {
    onError: (error) => report('clock.failed', error.code),
  });

  // Unsubscribing at once cancels the query before any answer.
  const stopBattery = PellucidBridge.subscribe('battery.level', (level) => report('battery', level));
  stopBattery();

  cef_execute_command('window.show');
  cef_notify_is_ready();
})();
