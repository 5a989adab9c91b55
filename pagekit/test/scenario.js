// One run of the kit against the mock, written once for every place the kit
// runs: Node, a page in headless Chromium that loads the plain script with a
// <script> element, and a bundle made by esbuild. It imports nothing, so each
// place hands it the kit's namespace, the mock's installBridgeMock and the
// global object to install the mock on.
//
// Resolves with what the page saw (`seen`) and what the host received
// (`lines`, as pellucid-host prints them); kScenarioResult is what both must
// be wherever the kit runs.
export async function runScenario(kit, installBridgeMock, target) {
  const seen = [];
  seen.push(`hosted before the mock: ${kit.isHosted()}`);
  seen.push(await kit.query('early').then((r) => `early answered ${r}`, (e) => `early: ${e.message}`));

  const host = installBridgeMock(target);
  try {
    seen.push(`hosted: ${kit.isHosted()}`);
    host.onQuery('settings.get', () => '{"theme":"dark"}');
    host.onQuery(/^save:/, (request) => {
      throw Object.assign(new Error(`refused ${request}`), { code: 403 });
    });
    let clock = null;
    host.onQuery('clock.ticks', (request, query) => {
      clock = query;
      query.success('1');
      query.success('2');
    });
    let slowCancelled = false;
    host.onQuery('slow', (request, query) => query.onCancel(() => { slowCancelled = true; }));

    const settings = JSON.parse(await kit.query('settings.get'));
    target.cef_notify_on_property_change({ propName: 'theme', value: settings.theme });
    for (const request of ['save:title', 'nobody']) {
      const error = await kit.query(request).then(() => null, (e) => e);
      seen.push(`${request}: ${error instanceof kit.QueryError} ${error.name} ${error.code} ${error.message}`);
    }

    const ticks = [];
    const unsubscribe = kit.subscribe('clock.ticks', (tick) => ticks.push(tick), {
      onError: (error) => seen.push(`clock failed ${error.code}`),
    });
    await host.settle();
    clock.success('3');
    await host.settle();
    unsubscribe();
    clock.success('4'); // on its way when the page cancelled: dropped
    await host.settle();
    seen.push(`ticks: ${ticks.join(' ')}`);

    const controller = new AbortController();
    const slow = kit.query('slow', { signal: controller.signal });
    await host.settle();
    controller.abort();
    const aborted = await slow.then(() => null, (e) => e);
    await host.settle();
    seen.push(`slow: ${aborted.name}, cancelled on the host's side: ${slowCancelled}`);

    target.cef_apply_auto_size(800, 600, 0, 0);
    target.cef_notify_on_property_change({ propName: 'zoom', value: 1.25 });
    target.cef_notify_on_property_change({ propName: 'count', value: 3 });
    target.cef_notify_is_ready();
    await host.settle();
    return { seen, lines: host.lines() };
  } finally {
    host.release();
  }
}

export const kScenarioResult = {
  seen: [
    'hosted before the mock: false',
    'early: query: cefQuery and cefQueryCancel are not available (the page is not running in the host)',
    'hosted: true',
    'save:title: true QueryError 403 refused save:title',
    'nobody: true QueryError -1 no handler for this request',
    'ticks: 1 2 3',
    "slow: AbortError, cancelled on the host's side: true",
  ],
  lines: [
    '{"browser":1,"frame":"main","name":"cefQueryMsg","args":[{"int":1},{"int":1},{"string":"settings.get"},{"bool":false}]}',
    '{"browser":1,"frame":"main","name":"cef_notify_on_property_change","args":[{"string":"theme"},{"string":"dark"}]}',
    '{"browser":1,"frame":"main","name":"cefQueryMsg","args":[{"int":1},{"int":2},{"string":"save:title"},{"bool":false}]}',
    '{"browser":1,"frame":"main","name":"cefQueryMsg","args":[{"int":1},{"int":3},{"string":"nobody"},{"bool":false}]}',
    '{"browser":1,"frame":"main","name":"cefQueryMsg","args":[{"int":1},{"int":4},{"string":"clock.ticks"},{"bool":true}]}',
    '{"browser":1,"frame":"main","name":"cefQueryCancelMsg","args":[{"int":1},{"int":4}]}',
    '{"browser":1,"frame":"main","name":"cefQueryMsg","args":[{"int":1},{"int":5},{"string":"slow"},{"bool":false}]}',
    '{"browser":1,"frame":"main","name":"cefQueryCancelMsg","args":[{"int":1},{"int":5}]}',
    '{"browser":1,"frame":"main","name":"cef_apply_auto_size","args":[{"int":800},{"int":600},{"int":0},{"int":0}]}',
    '{"browser":1,"frame":"main","name":"cef_notify_on_property_change","args":[{"string":"zoom"},{"double":1.25}]}',
    '{"browser":1,"frame":"main","name":"cef_notify_on_property_change","args":[{"string":"count"},{"int":3}]}',
    '{"browser":1,"frame":"main","name":"cef_notify_is_ready","args":[]}',
  ],
};
