// query(), subscribe() and isHosted(), in both forms of the kit: the ES module
// under Node's own global object, and the plain script run as a classic
// script in a script global of its own, as a frame runs it.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { afterEach, describe, test } from 'node:test';
import vm from 'node:vm';
import * as esModule from '../pellucid-bridge.js';
import { installBridgeMock, kNoHandlerMessage } from '../pellucid-bridge-mock.js';
import { kScenarioResult, runScenario } from './scenario.js';

const kGlobalSource = readFileSync(new URL('../pellucid-bridge.global.js', import.meta.url), 'utf8');

const kForms = [
  {
    name: 'ES module',
    open() {
      return { kit: esModule, global: globalThis };
    },
  },
  {
    name: 'plain script',
    open() {
      const context = vm.createContext({});
      vm.runInContext(kGlobalSource, context, { filename: 'pellucid-bridge.global.js' });
      const global = vm.runInContext('globalThis', context);
      return { kit: global.PellucidBridge, global };
    },
  },
];

for (const form of kForms) {
  describe(form.name, () => {
    let mock = null;
    const hosted = (options) => {
      const opened = form.open();
      mock = installBridgeMock(opened.global, options);
      return { ...opened, mock };
    };
    afterEach(() => {
      if (mock !== null) mock.release();
      mock = null;
    });

    test('the scenario that also runs in Chromium and in a bundle', async () => {
      const { kit, global } = form.open();
      assert.deepStrictEqual(await runScenario(kit, installBridgeMock, global), kScenarioResult);
    });

    test('isHosted: only with all six bridge functions', () => {
      const { kit, global } = form.open();
      assert.equal(kit.isHosted(), false);
      mock = installBridgeMock(global);
      assert.equal(kit.isHosted(), true);
      const saved = global.cef_check_browser_memory;
      delete global.cef_check_browser_memory;
      assert.equal(kit.isHosted(), false);
      global.cef_check_browser_memory = saved;
    });

    test('query resolves with the response, as a query that is not persistent', async () => {
      const { kit, mock } = hosted();
      mock.onQuery('settings.get', () => '{"theme":"dark"}');
      assert.equal(await kit.query('settings.get'), '{"theme":"dark"}');
      assert.deepStrictEqual(mock.messages().map((m) => m.args), [
        [{ int: 1 }, { int: 1 }, { string: 'settings.get' }, { bool: false }],
      ]);
    });

    test('query rejects with a QueryError carrying the host\'s code and message', async () => {
      const { kit, mock, global } = hosted();
      mock.onQuery('file.open', () => { throw Object.assign(new Error('not found'), { code: 404 }); });
      for (const [request, code, message] of [['file.open', 404, 'not found'], ['unknown', -1, kNoHandlerMessage]]) {
        const error = await kit.query(request).then(() => assert.fail('resolved'), (e) => e);
        assert.ok(error instanceof kit.QueryError);
        assert.ok(error instanceof global.Error);
        assert.deepStrictEqual([error.name, error.code, error.message], ['QueryError', code, message]);
      }
    });

    test('query rejects without sending when it cannot be sent', async () => {
      const bare = form.open();
      await assert.rejects(bare.kit.query('x'), /cefQuery and cefQueryCancel are not available/);
      const { kit, mock, global } = hosted();
      await assert.rejects(kit.query(42), global.TypeError);
      const controller = new AbortController();
      controller.abort(new Error('gone already'));
      await assert.rejects(kit.query('x', { signal: controller.signal }), { message: 'gone already' });
      assert.deepStrictEqual(mock.records, []);
    });

    test('aborting a query cancels it and rejects with the reason; a late answer is dropped', async () => {
      const { kit, mock } = hosted();
      let hostQuery;
      let hostCancelled = false;
      mock.onQuery('slow', (request, query) => {
        hostQuery = query;
        query.onCancel(() => { hostCancelled = true; });
      });
      const controller = new AbortController();
      const pending = kit.query('slow', { signal: controller.signal });
      await mock.settle();
      controller.abort();
      await assert.rejects(pending, { name: 'AbortError' });
      await mock.settle();
      assert.equal(hostCancelled, true);
      hostQuery.success('late');
      await mock.settle();
      assert.deepStrictEqual(mock.messages('cefQueryCancelMsg').map((m) => m.args), [[{ int: 1 }, { int: 1 }]]);
    });

    test('aborting after the answer sends no cancel', async () => {
      const { kit, mock } = hosted();
      mock.onQuery('fast', () => 'done');
      const controller = new AbortController();
      assert.equal(await kit.query('fast', { signal: controller.signal }), 'done');
      controller.abort();
      assert.deepStrictEqual(mock.messages('cefQueryCancelMsg'), []);
    });

    test('subscribe delivers every answer until unsubscribed, and cancels once', async () => {
      const { kit, mock } = hosted();
      let hostQuery;
      mock.onQuery('clock.ticks', (request, query) => {
        hostQuery = query;
        query.success('1');
        query.success('2');
      });
      const ticks = [];
      const unsubscribe = kit.subscribe('clock.ticks', (tick) => ticks.push(tick));
      assert.equal(typeof unsubscribe, 'function');
      await mock.settle();
      hostQuery.success('3');
      await mock.settle();
      hostQuery.success('4');
      unsubscribe();
      unsubscribe();
      await mock.settle();
      assert.deepStrictEqual(ticks, ['1', '2', '3']);
      assert.equal(hostQuery.cancelled, true);
      assert.deepStrictEqual(mock.messages().map((m) => m.name), ['cefQueryMsg', 'cefQueryCancelMsg']);
      assert.deepStrictEqual(mock.messages('cefQueryMsg')[0].args[3], { bool: true });
    });

    test('a failure ends the subscription and goes to onError', async () => {
      const { kit, mock } = hosted();
      mock.onQuery('feed', (request, query) => {
        query.success('first');
        query.failure(503, 'feed closed');
      });
      const seen = [];
      const unsubscribe = kit.subscribe('feed', (m) => seen.push(m), { onError: (e) => seen.push(e) });
      await mock.settle();
      assert.equal(seen.length, 2);
      assert.equal(seen[0], 'first');
      assert.ok(seen[1] instanceof kit.QueryError);
      assert.deepStrictEqual([seen[1].code, seen[1].message], [503, 'feed closed']);
      unsubscribe();
      assert.deepStrictEqual(mock.messages('cefQueryCancelMsg'), [], 'an ended subscription sends no cancel');
    });

    test('a failure without onError surfaces as an uncaught page error', async () => {
      const { kit, mock } = hosted();
      kit.subscribe('nobody', () => assert.fail('no message expected'));
      await assert.rejects(mock.settle(), (e) => e instanceof kit.QueryError && e.code === -1);
      assert.deepStrictEqual(mock.records.at(-1).error, 'QueryError: ' + kNoHandlerMessage);
    });

    test('subscribe with a signal: abort unsubscribes; an aborted one sends nothing', async () => {
      const { kit, mock } = hosted();
      mock.onQuery('events', () => {});
      const controller = new AbortController();
      kit.subscribe('events', () => {}, { signal: controller.signal });
      controller.abort();
      const aborted = new AbortController();
      aborted.abort();
      kit.subscribe('events', () => {}, { signal: aborted.signal })();
      await mock.settle();
      assert.deepStrictEqual(mock.messages().map((m) => m.name), ['cefQueryMsg', 'cefQueryCancelMsg']);
    });

    test('subscribe throws at once for what it cannot send', () => {
      const bare = form.open();
      assert.throws(() => bare.kit.subscribe('x', () => {}), /not available/);
      const { kit, mock, global } = hosted();
      assert.throws(() => kit.subscribe(1, () => {}), global.TypeError);
      assert.throws(() => kit.subscribe('x'), global.TypeError);
      assert.throws(() => kit.subscribe('x', () => {}, { onError: 'no' }), global.TypeError);
      assert.deepStrictEqual(mock.records, []);
    });
  });
}
