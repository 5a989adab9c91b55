// What the mock records for each bridge call, how its router answers, and the
// pellucid-host line format that it prints.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import vm from 'node:vm';
import {
  formatDouble, formatRecord, installBridgeMock, kNoHandlerCode, kNoHandlerMessage, parseLine,
} from '../pellucid-bridge-mock.js';

// A script global of its own, as a frame has.
function newFrameGlobal() {
  return vm.runInContext('globalThis', vm.createContext({}));
}
function mockedFrame(options) {
  const global = newFrameGlobal();
  return { global, mock: installBridgeMock(global, options) };
}
const msg = (name, args) => ({ browser: 1, frame: 'main', name, args });

describe('property change', () => {
  // [label, value, expected index 1 or undefined for none]
  const kValueCases = [
    ['3', 3, { int: 3 }],
    ['3.0', 3.0, { int: 3 }],
    ['-0', -0, { double: -0 }],
    ['2.5', 2.5, { double: 2.5 }],
    ['true', true, { bool: true }],
    ['false', false, { bool: false }],
    ['"s"', 's', { string: 's' }],
    ['""', '', { string: '' }],
    ['lone surrogate', 'a\ud800b', { string: 'a\ud800b' }],
    ['2147483647', 2147483647, { int: 2147483647 }],
    ['-2147483648', -2147483648, { int: -2147483648 }],
    ['2147483648', 2147483648, { double: 2147483648 }],
    ['4294967295', 4294967295, { double: 4294967295 }],
    ['4294967296', 4294967296, { double: 4294967296 }],
    ['-2147483649', -2147483649, { double: -2147483649 }],
    ['NaN', NaN, { double: NaN }],
    ['Infinity', Infinity, { double: Infinity }],
    ['1e100', 1e100, { double: 1e100 }],
    ['null', null, undefined],
    ['undefined', undefined, undefined],
    ['{}', {}, undefined],
    ['[]', [], undefined],
    ['a function', () => 1, undefined],
    ['a date', new Date(0), undefined],
    ['a boxed number', Object(3), undefined],
    ['a symbol', Symbol('s'), undefined],
    ['a BigInt', 3n, undefined],
  ];
  for (const [label, value, expected] of kValueCases) {
    test(`value ${label}`, () => {
      const { global, mock } = mockedFrame();
      assert.equal(global.cef_notify_on_property_change({ propName: 'p', value }), undefined);
      const args = expected === undefined ? [{ string: 'p' }] : [{ string: 'p' }, expected];
      assert.deepStrictEqual(mock.records, [msg('cef_notify_on_property_change', args)]);
    });
  }

  test('propName that is not a string, or missing, is sent as ""', () => {
    const { global, mock } = mockedFrame();
    for (const change of [{ value: 1 }, { propName: 7, value: 1 }, { propName: null, value: 1 }]) {
      global.cef_notify_on_property_change(change);
    }
    assert.deepStrictEqual(mock.messages().map((m) => m.args[0]), [{ string: '' }, { string: '' }, { string: '' }]);
  });

  test('functions and arrays are objects whose members are read', () => {
    const { global, mock } = mockedFrame();
    global.cef_notify_on_property_change(Object.assign(() => 0, { propName: 'fn', value: 1 }));
    global.cef_notify_on_property_change(Object.assign([], { propName: 'array', value: 2 }));
    assert.deepStrictEqual(mock.messages().map((m) => m.args), [
      [{ string: 'fn' }, { int: 1 }], [{ string: 'array' }, { int: 2 }],
    ]);
  });

  // propName is read once; value once per type test and once for the read.
  const kLookupCases = [
    ['an integer', 7, 2],
    ['an unsigned integer past the signed range', 3000000000, 2],
    ['a boolean', true, 3],
    ['a double', 2.5, 4],
    ['none of the four kinds', null, 4],
    ['a string', 's', 5],
  ];
  for (const [label, value, lookups] of kLookupCases) {
    test(`lookups of value for ${label}: ${lookups}`, () => {
      const { global } = mockedFrame();
      let propNameReads = 0;
      let valueReads = 0;
      global.cef_notify_on_property_change({
        get propName() { propNameReads++; return 'p'; },
        get value() { valueReads++; return value; },
      });
      assert.equal(propNameReads, 1);
      assert.equal(valueReads, lookups);
    });
  }

  // A getter whose answer changes between lookups: the first test that holds
  // decides, and the final read, a fresh lookup, must still be of that kind;
  // otherwise nothing is sent and the call throws.
  const kChanged = 'cef_notify_on_property_change: value changed while it was read';
  const kChangingCases = [
    ['bool test holds, read gives true', [2.5, true, true], { bool: true }],
    ['double test holds, read gives an int', [null, null, 2.5, 7], { double: 7 }],
    ['int test holds, read gives a string', [1, 'x'], kChanged],
    ['string test holds, read gives a number', [null, null, null, 's', 5], kChanged],
    ['double test holds, read gives a string', [null, null, 2.5, 'x'], kChanged],
    ['unsigned past the signed range decides double', [3000000000, 3000000000], { double: 3000000000 }],
  ];
  for (const [label, sequence, expected] of kChangingCases) {
    test(`value looked up anew: ${label}`, () => {
      const { global, mock } = mockedFrame();
      let i = 0;
      const call = () =>
        global.cef_notify_on_property_change({ propName: 'p', get value() { return sequence[i++]; } });
      if (typeof expected === 'string') {
        assert.throws(call, (e) => e instanceof global.Error && e.message === expected);
        assert.deepStrictEqual(mock.records, []);
      } else {
        call();
        assert.deepStrictEqual(mock.messages()[0].args, [{ string: 'p' }, expected]);
      }
      assert.equal(i, sequence.length);
    });
  }
});

describe('malformed bridge calls throw in the page realm and send nothing', () => {
  const kExpectedObject = 'cef_notify_on_property_change: expected an object {propName, value} as argument 0';
  const throwingAt = (n) => {
    let reads = 0;
    return { propName: 'p', get value() { if (++reads === n) throw new Error('boom'); return true; } };
  };
  const kCases = [
    ['property change without argument', (g) => g.cef_notify_on_property_change(), kExpectedObject],
    ['property change with a number', (g) => g.cef_notify_on_property_change(42), kExpectedObject],
    ['property change with a string', (g) => g.cef_notify_on_property_change('x'), kExpectedObject],
    ['property change with null', (g) => g.cef_notify_on_property_change(null), kExpectedObject],
    ['property change with a symbol', (g) => g.cef_notify_on_property_change(Symbol('s')), kExpectedObject],
    ['property change with a date, which is not an object to CEF',
      (g) => g.cef_notify_on_property_change(Object.assign(new g.Date(0), { propName: 'd', value: 1 })), kExpectedObject],
    // The getter's own exception is reported as the host reports it.
    ['throwing propName getter',
      (g) => g.cef_notify_on_property_change({ get propName() { throw new Error('no'); }, value: 1 }),
      'cef_notify_on_property_change: could not read propName', 'Error: no'],
    ['value getter throwing at the first lookup', (g) => g.cef_notify_on_property_change(throwingAt(1)),
      'cef_notify_on_property_change: could not read value', 'Error: boom'],
    ['value getter throwing at the final read', (g) => g.cef_notify_on_property_change(throwingAt(3)),
      'cef_notify_on_property_change: could not read value', 'Error: boom'],
    ['proxy trap throwing a non-Error',
      (g) => g.cef_notify_on_property_change(new Proxy({}, { get() { throw 42; } })),
      'cef_notify_on_property_change: could not read propName', '42'],
    ['value getter answering its test and the final read with different kinds',
      (g) => { let reads = 0; g.cef_notify_on_property_change({ propName: 'p', get value() { return reads++ ? true : 1; } }); },
      'cef_notify_on_property_change: value changed while it was read'],
    ['execute command without argument', (g) => g.cef_execute_command(),
      'cef_execute_command: expected a command string as argument 0'],
    ['auto-size with no argument', (g) => g.cef_apply_auto_size(), 'cef_apply_auto_size: expected 4 arguments, got 0'],
    ['auto-size with three', (g) => g.cef_apply_auto_size(1, 2, 3), 'cef_apply_auto_size: expected 4 arguments, got 3'],
  ];
  for (const [label, call, text, reported] of kCases) {
    test(label, () => {
      const { global, mock } = mockedFrame();
      assert.throws(() => call(global), (e) => e instanceof global.Error && e.message === text);
      const lines = reported === undefined ? [] : [
        { browser: 1, frame: 'main', console: 'Uncaught ' + reported },
        { browser: 1, frame: 'main', error: reported },
      ];
      assert.deepStrictEqual(mock.records, lines);
    });
  }

  test('an unreadable memory figure', () => {
    for (const memoryInUse of [null, () => { throw new Error('no'); }]) {
      const { global, mock } = mockedFrame({ memoryInUse });
      assert.throws(() => global.cef_check_browser_memory(),
        { message: 'cef_check_browser_memory: the memory status could not be read' });
      assert.deepStrictEqual(mock.records, []);
    }
  });
});

describe('the other bridge functions', () => {
  test('ready, command, auto-size, pid and memory report, each returning undefined', () => {
    const { global, mock } = mockedFrame({ browser: 3, frame: 'child1', processId: 777, memoryInUse: 5000 });
    const results = [
      global.cef_notify_is_ready('dropped', 1),
      global.cef_execute_command('open\u00e9\ud800', 'ignored'),
      global.cef_execute_command(42),
      global.cef_execute_command(undefined),
      global.cef_apply_auto_size(800, 600, 0, 0, 99),
      global.cef_prepare_renderer(42),
      global.cef_check_browser_memory('dropped'),
    ];
    assert.deepStrictEqual(results, Array(results.length).fill(undefined));
    const at = (name, args) => ({ browser: 3, frame: 'child1', name, args });
    assert.deepStrictEqual(mock.records, [
      at('cef_notify_is_ready', []),
      at('cef_execute_command', [{ string: 'open\u00e9\ud800' }]),
      at('cef_execute_command', [{ string: '' }]),
      at('cef_execute_command', [{ string: '' }]),
      at('cef_apply_auto_size', [{ int: 800 }, { int: 600 }, { int: 0 }, { int: 0 }]),
      at('cef_prepare_renderer', [{ int: 777 }]),
      at('cef_notify_on_property_change', [{ string: 'virtual_memory_check' }, { int: 5000 }]),
    ]);
  });

  test('auto-size integers as CEF reads them', () => {
    const { global, mock } = mockedFrame();
    global.cef_apply_auto_size(-5, 2147483647, -2147483648, 3.0);
    global.cef_apply_auto_size(1.5, '7', true, null);
    global.cef_apply_auto_size(3000000000, 4294967295, 4294967296, -0);
    global.cef_apply_auto_size(NaN, Infinity, -2147483649, {});
    assert.deepStrictEqual(mock.messages().map((m) => m.args.map((e) => e.int)), [
      [-5, 2147483647, -2147483648, 3],
      [0, 0, 0, 0],
      [-1294967296, -1, 0, 0],
      [0, 0, 0, 0],
    ]);
  });

  test('memory figure clamped to 0..2^31-1, never wrapped', () => {
    for (const [inUse, figure] of [[3e9, 2147483647], [5e9, 2147483647], [-1, 0], [1234.9, 1234]]) {
      const { global, mock } = mockedFrame({ memoryInUse: inUse });
      global.cef_check_browser_memory();
      assert.deepStrictEqual(mock.records[0].args[1], { int: figure });
    }
  });

  test('installed as ordinary properties; the router functions read-only and hidden', () => {
    const { global } = mockedFrame();
    for (const name of ['cef_notify_is_ready', 'cef_check_browser_memory']) {
      const d = Object.getOwnPropertyDescriptor(global, name);
      assert.deepStrictEqual([d.writable, d.enumerable, d.configurable], [true, true, true]);
      assert.equal(d.value.name, name);
    }
    const q = Object.getOwnPropertyDescriptor(global, 'cefQuery');
    assert.deepStrictEqual([q.writable, q.enumerable], [false, false]);
    assert.ok(!Object.keys(global).includes('cefQueryCancel'));
  });
});

describe('router', () => {
  test('queries are recorded as cefQueryMsg, numbered from 1, answered asynchronously', async () => {
    const { global, mock } = mockedFrame();
    mock.onQuery('a', () => 'answer a');
    mock.onQuery(/^b/, async (request) => `answer ${request}`);
    const long = 'x'.repeat(16384) + '\u00e9\ud800'; // past the router's threshold for shared memory
    mock.onQuery('long', () => long);
    const seen = [];
    const ids = [
      global.cefQuery({ request: 'a', onSuccess: (r) => seen.push(['a', r]) }),
      global.cefQuery({ request: 'bee', persistent: false, onSuccess: (r) => seen.push(['b', r]) }),
      global.cefQuery({ request: 'zzz', onFailure: (code, message) => seen.push(['z', code, message]) }),
      global.cefQuery({ request: 'long', onSuccess: (r) => seen.push(['long', r === long]) }),
    ];
    assert.deepStrictEqual(ids, [1, 2, 3, 4]);
    assert.equal(mock.pendingQueries, 4);
    await mock.settle();
    assert.deepStrictEqual(seen, [
      ['a', 'answer a'], ['b', 'answer bee'], ['z', kNoHandlerCode, kNoHandlerMessage], ['long', true],
    ]);
    assert.equal(mock.pendingQueries, 0);
    assert.deepStrictEqual(mock.records, [
      msg('cefQueryMsg', [{ int: 1 }, { int: 1 }, { string: 'a' }, { bool: false }]),
      msg('cefQueryMsg', [{ int: 1 }, { int: 2 }, { string: 'bee' }, { bool: false }]),
      msg('cefQueryMsg', [{ int: 1 }, { int: 3 }, { string: 'zzz' }, { bool: false }]),
      msg('cefQueryMsg', [{ int: 1 }, { int: 4 }, { string: 'long' }, { bool: false }]),
    ]);
  });

  test('context ids: given at a context\'s first cefQuery or cefQueryCancel, one counter for the process', async () => {
    const { global: mainGlobal, mock } = mockedFrame();
    const childGlobal = newFrameGlobal();
    const child = mock.addContext(childGlobal, { frame: 'child1' });
    const otherBrowser = mock.addContext(newFrameGlobal(), { browser: 2 });
    const hostSaw = [];
    mock.onQuery(() => true, (request, query) => { hostSaw.push([request, query.contextId, query.requestId]); });
    assert.deepStrictEqual([mock.contextId, child.contextId], [0, 0], 'no id at creation');

    // The child frame, created second, queries first.
    assert.equal(childGlobal.cefQuery({ request: 'from the child' }), 1);
    assert.equal(mainGlobal.cefQuery({ request: 'from main' }), 2);
    assert.equal(childGlobal.cefQuery({ request: 'the child again' }), 3);
    // A cancel numbers the context too, whatever it answers; the reserved id 0 does not.
    assert.equal(otherBrowser.contextId, 0);
    const otherGlobal = newFrameGlobal();
    const other = mock.addContext(otherGlobal, { frame: 'child2' });
    assert.equal(otherGlobal.cefQueryCancel(0), false);
    assert.equal(other.contextId, 0);
    assert.equal(otherGlobal.cefQueryCancel(1), false, 'the child\'s query is not this context\'s');
    assert.equal(other.contextId, 3);
    assert.deepStrictEqual([mock.contextId, child.contextId], [2, 1]);

    // The new document of the child frame is a new context, with a new id.
    child.release();
    const next = mock.addContext(newFrameGlobal(), { frame: 'child1' });
    assert.equal(next.contextId, 0);
    await mock.settle();
    const lines = mock.messages().map((m) => [m.browser, m.frame, m.name, ...m.args.map((e) => Object.values(e)[0])]);
    assert.deepStrictEqual(lines, [
      [1, 'child1', 'cefQueryMsg', 1, 1, 'from the child', false],
      [1, 'main', 'cefQueryMsg', 2, 2, 'from main', false],
      [1, 'child1', 'cefQueryMsg', 1, 3, 'the child again', false],
      [1, 'child1', 'cefQueryCancelMsg', 1, 0],
    ]);
    assert.deepStrictEqual(hostSaw, [['from the child', 1, 1], ['from main', 2, 2], ['the child again', 1, 3]]);
    assert.equal(mock.pendingQueries, 1, 'main\'s held query stays');
  });

  test('callbacks run from tasks of their own, never inside cefQuery or the host\'s answer', async () => {
    const { global, mock } = mockedFrame();
    const seen = [];
    let ticks;
    mock.onQuery('ticks', (request, query) => {
      ticks = query;
      query.success('1');
      query.success('2');
      seen.push('the host answered');
    });
    mock.onQuery('stop', (request, query) => { query.success('a'); query.success('b'); });
    global.cefQuery({
      request: 'ticks',
      persistent: true,
      onSuccess: (r) => {
        seen.push('tick ' + r);
        global.Promise.resolve().then(() => seen.push('job after tick ' + r));
      },
    });
    global.cefQuery({ request: 'none', onFailure: (code) => seen.push('none failed ' + code) });
    // Both answers have arrived when the first callback cancels: the second is dropped.
    const stop = global.cefQuery({ request: 'stop', persistent: true, onSuccess: (r) => seen.push(`stop ${r} ${global.cefQueryCancel(stop)}`) });
    global.Promise.resolve().then(() => seen.push('page job'));
    seen.push('after the calls');
    assert.deepStrictEqual(seen, ['after the calls']);
    await mock.settle();
    assert.deepStrictEqual(seen, [
      'after the calls', 'page job', 'the host answered',
      'tick 1', 'job after tick 1', 'tick 2', 'job after tick 2', 'none failed -1', 'stop a true',
    ]);
    seen.length = 0;
    ticks.success('3');
    assert.deepStrictEqual(seen, [], 'not inside the host\'s answer');
    await mock.settle();
    assert.deepStrictEqual(seen, ['tick 3', 'job after tick 3']);
  });

  test('the handler registered last wins; its remover restores the earlier one', async () => {
    const { global, mock } = mockedFrame();
    mock.onQuery('q', () => 'first');
    const remove = mock.onQuery((r) => r === 'q', () => 'second');
    const seen = [];
    global.cefQuery({ request: 'q', onSuccess: (r) => seen.push(r) });
    await mock.settle();
    remove();
    global.cefQuery({ request: 'q', onSuccess: (r) => seen.push(r) });
    await mock.settle();
    assert.deepStrictEqual(seen, ['second', 'first']);
  });

  test('failures: a thrown coded error, and an explicit failure answer', async () => {
    const { global, mock } = mockedFrame();
    mock.onQuery('thrown', () => { throw Object.assign(new Error('not found'), { code: 404 }); });
    mock.onQuery('rejected', () => Promise.reject(Object.assign(new Error('later'), { code: 5 })));
    mock.onQuery('explicit', (request, query) => query.failure(-7, 'denied'));
    const seen = [];
    for (const request of ['thrown', 'rejected', 'explicit']) {
      global.cefQuery({ request, onSuccess: () => seen.push('success?'), onFailure: (c, m) => seen.push([request, c, m]) });
    }
    await mock.settle();
    assert.deepStrictEqual(seen.sort(), [['explicit', -7, 'denied'], ['rejected', 5, 'later'], ['thrown', 404, 'not found']]);
  });

  test('persistent query: many answers, then cancel; the host hears the cancel', async () => {
    const { global, mock } = mockedFrame();
    let hostQuery;
    let hostCancelled = 0;
    mock.onQuery('ticks', (request, query) => {
      hostQuery = query;
      query.onCancel(() => hostCancelled++);
      query.success('1');
      query.success('2');
    });
    const seen = [];
    const id = global.cefQuery({ request: 'ticks', persistent: true, onSuccess: (r) => seen.push(r) });
    await mock.settle();
    assert.deepStrictEqual(seen, ['1', '2']);
    assert.equal(hostQuery.persistent, true);
    hostQuery.success('3');
    assert.equal(global.cefQueryCancel(id), true);
    assert.equal(global.cefQueryCancel(id), false, 'no longer pending');
    assert.equal(global.cefQueryCancel(999), false);
    await mock.settle();
    assert.deepStrictEqual(seen, ['1', '2'], 'an answer in flight at the cancel is dropped');
    assert.equal(hostCancelled, 1);
    assert.equal(hostQuery.cancelled, true);
    hostQuery.success('4'); // dropped: the host side knows of the cancel
    assert.deepStrictEqual(mock.messages('cefQueryCancelMsg'), [msg('cefQueryCancelMsg', [{ int: 1 }, { int: id }])]);
  });

  test('a query ends with its one answer; answering again is a test fault', async () => {
    const { global, mock } = mockedFrame();
    let hostQuery;
    mock.onQuery('once', (request, query) => { hostQuery = query; query.success('a'); });
    const id = global.cefQuery({ request: 'once' });
    await mock.settle();
    assert.throws(() => hostQuery.success('b'), /has already ended/);
    assert.equal(global.cefQueryCancel(id), false);
  });

  const kObject = 'Invalid arguments; expecting a single object';
  const kRequest = "Invalid arguments; object member 'request' is required and must have type string";
  const kOnSuccess = "Invalid arguments; object member 'onSuccess' must have type function";
  const kOnFailure = "Invalid arguments; object member 'onFailure' must have type function";
  const kPersistent = "Invalid arguments; object member 'persistent' must have type boolean";
  const kInteger = 'Invalid arguments; expecting a single integer';
  const throwing = () => { throw new Error('boom'); };
  const kBadCalls = [
    ['no argument', (g) => g.cefQuery(), kObject],
    ['two arguments', (g) => g.cefQuery({ request: 'a' }, {}), kObject],
    ['a string', (g) => g.cefQuery('a'), kObject],
    ['null', (g) => g.cefQuery(null), kObject],
    ['a date, which is not an object to CEF', (g) => g.cefQuery(Object.assign(new g.Date(0), { request: 'a' })), kObject],
    ['no request', (g) => g.cefQuery({}), kRequest],
    ['a number request', (g) => g.cefQuery({ request: 5 }), kRequest],
    ['a boxed string request', (g) => g.cefQuery({ request: Object('a') }), kRequest],
    ['a throwing request getter', (g) => g.cefQuery({ get request() { return throwing(); } }), kRequest],
    ['a bad request before a bad onSuccess', (g) => g.cefQuery({ request: 1, onSuccess: 1 }), kRequest],
    ['onSuccess a string', (g) => g.cefQuery({ request: 'a', onSuccess: 'f' }), kOnSuccess],
    ['onSuccess present but undefined', (g) => g.cefQuery({ request: 'a', onSuccess: undefined }), kOnSuccess],
    ['a throwing onSuccess getter', (g) => g.cefQuery({ request: 'a', get onSuccess() { return throwing(); } }), kOnSuccess],
    ['onSuccess before onFailure and persistent', (g) => g.cefQuery({ request: 'a', persistent: 1, onFailure: 1, onSuccess: 1 }), kOnSuccess],
    ['onFailure an object', (g) => g.cefQuery({ request: 'a', onFailure: {} }), kOnFailure],
    ['onFailure before persistent', (g) => g.cefQuery({ request: 'a', persistent: 1, onFailure: 1 }), kOnFailure],
    ['persistent a string', (g) => g.cefQuery({ request: 'a', persistent: 'yes' }), kPersistent],
    ['persistent present but undefined', (g) => g.cefQuery({ request: 'a', persistent: undefined }), kPersistent],
    ['persistent a boxed boolean', (g) => g.cefQuery({ request: 'a', persistent: Object(true) }), kPersistent],
    ['cancel without argument', (g) => g.cefQueryCancel(), kInteger],
    ['cancel with two', (g) => g.cefQueryCancel(1, 2), kInteger],
    ['cancel with a string', (g) => g.cefQueryCancel('1'), kInteger],
    ['cancel with a fraction', (g) => g.cefQueryCancel(1.5), kInteger],
    ['cancel with -0', (g) => g.cefQueryCancel(-0), kInteger],
    ['cancel with 2^32', (g) => g.cefQueryCancel(4294967296), kInteger],
  ];
  for (const [label, call, text] of kBadCalls) {
    test(`refused with CEF's text, nothing sent: ${label}`, () => {
      const { global, mock } = mockedFrame();
      assert.throws(() => call(global), (e) => e instanceof global.Error && e.message === text);
      // A getter that threw is reported as the host reports what CEF's
      // verbose TryCatch caught; nothing else is recorded, nothing is sent.
      assert.deepStrictEqual(mock.records.filter((r) => !('console' in r || 'error' in r)), []);
      for (let i = 0; i < mock.records.length; i += 2) {
        assert.equal(mock.records[i].console, 'Uncaught ' + mock.records[i + 1].error);
      }
      assert.equal(mock.contextId, 0, 'a refused call numbers no context');
    });
  }

  test('cefQueryCancel: true for a pending query of this context only', () => {
    const { global, mock } = mockedFrame();
    const id = global.cefQuery({ request: 'a' });
    // 3000000000 is an integer to CEF, read as its 32 bits: no such request.
    const answers = [0, 3000000000, id + 1, id, id].map((v) => global.cefQueryCancel(v));
    assert.deepStrictEqual(answers, [false, false, false, true, false]);
    assert.deepStrictEqual(mock.messages('cefQueryCancelMsg'), [msg('cefQueryCancelMsg', [{ int: 1 }, { int: id }])]);
  });

  test('each member is read once, presence tested as `in` does, inherited members included', async () => {
    const { global, mock } = mockedFrame();
    const traps = [];
    const seen = [];
    const logged = new Proxy({ request: 'proxy', onFailure: () => seen.push('proxy failed') }, {
      has(object, key) { traps.push('has ' + String(key)); return key in object; },
      get(object, key) { traps.push('get ' + String(key)); return object[key]; },
    });
    assert.equal(global.cefQuery(logged), 1);
    assert.deepStrictEqual(traps, ['get request', 'has onSuccess', 'has onFailure', 'get onFailure', 'has persistent']);

    const inherited = Object.assign(Object.create({ persistent: true, onFailure: (c) => seen.push('inherited failed ' + c) }), { request: 'inherited' });
    global.cefQuery(inherited);
    // A presence test that throws finds nothing; the page never sees its exception.
    global.cefQuery(new Proxy({ request: 'has throws', onSuccess: 'not a function' }, { has: throwing }));
    // What a getter gives once is what is sent, whatever it would give next.
    let reads = 0;
    global.cefQuery({ get request() { reads++; return 'read ' + reads; }, get persistent() { reads++; return reads === 2; } });
    assert.equal(reads, 2);
    // Arrays and functions are objects.
    global.cefQuery(Object.assign([], { request: 'an array' }));
    global.cefQuery(Object.assign(() => 0, { request: 'a function', onFailure: () => seen.push('function failed') }));
    await mock.settle();
    assert.deepStrictEqual(mock.messages('cefQueryMsg').map((m) => [m.args[2].string, m.args[3].bool]), [
      ['proxy', false], ['inherited', true], ['has throws', false], ['read 1', true], ['an array', false], ['a function', false],
    ]);
    assert.deepStrictEqual(seen, ['proxy failed', 'inherited failed -1', 'function failed']);
  });

  test('a router function kept from a released context throws, also when a getter releases it', () => {
    const { global, mock } = mockedFrame();
    const { cefQuery, cefQueryCancel } = global;
    assert.throws(() => cefQuery({ get request() { mock.release(); return 'a'; } }),
      (e) => e instanceof global.Error && e.message === 'cefQuery: the frame of this function is gone');
    assert.throws(() => cefQuery({ request: 'b' }), { message: 'cefQuery: the frame of this function is gone' });
    assert.throws(() => cefQueryCancel(1), { message: 'cefQueryCancel: the frame of this function is gone' });
    assert.deepStrictEqual(mock.records, []);
  });

  test('a page callback that throws becomes an error line of its frame and rejects settle()', async () => {
    const { global, mock } = mockedFrame();
    const childGlobal = newFrameGlobal();
    mock.addContext(childGlobal, { frame: 'child1' });
    childGlobal.cefQuery({ request: 'x', onFailure: () => { throw new childGlobal.TypeError('page bug'); } });
    await assert.rejects(mock.settle(), { message: 'page bug' });
    assert.deepStrictEqual(mock.records.at(-1), { browser: 1, frame: 'child1', error: 'TypeError: page bug' });
    await mock.settle(); // reported once
  });

  test('release forgets pending queries, cancels them as one when there are any, and uninstalls', async () => {
    const global = newFrameGlobal();
    global.cef_execute_command = 'the page\'s own';
    const mock = installBridgeMock(global);
    const hostCancelled = [];
    mock.onQuery(/^held/, (request, query) => { query.onCancel(() => hostCancelled.push(request)); });
    const called = [];
    global.cefQuery({ request: 'held a', onSuccess: () => called.push('a'), onFailure: () => called.push('a') });
    global.cefQuery({ request: 'held b', persistent: true, onFailure: () => called.push('b') });
    // Other contexts: one without an id, one with an id and nothing pending, one whose query stays.
    const quiet = mock.addContext(newFrameGlobal(), { frame: 'quiet' });
    const answeredGlobal = newFrameGlobal();
    const answered = mock.addContext(answeredGlobal, { frame: 'answered' });
    answeredGlobal.cefQuery({ request: 'unhandled' });
    const keptGlobal = newFrameGlobal();
    mock.addContext(keptGlobal, { frame: 'kept' });
    keptGlobal.cefQuery({ request: 'held c' });
    await mock.settle();
    mock.clear();
    mock.release();
    quiet.release();
    answered.release();
    await mock.settle();
    assert.deepStrictEqual(called, []);
    assert.deepStrictEqual(hostCancelled, ['held a', 'held b']);
    assert.deepStrictEqual(mock.records, [msg('cefQueryCancelMsg', [{ int: 1 }, { int: 0 }])]);
    assert.equal(mock.pendingQueries, 1);
    assert.equal(global.cef_execute_command, 'the page\'s own');
    assert.equal('cefQuery' in global, false);
    assert.equal('cef_notify_is_ready' in global, false);
  });

  test('the contextId option is refused: ids are the router\'s', () => {
    assert.throws(() => installBridgeMock(newFrameGlobal(), { contextId: 2 }), /contextId is not an option/);
    const { mock } = mockedFrame();
    assert.throws(() => mock.addContext(newFrameGlobal(), { contextId: 2 }), /unknown option contextId/);
  });
});

describe('pellucid-host line format', () => {
  test('doubles', () => {
    const kCases = [
      [2.5, '2.5'], [3, '3.0'], [0, '0.0'], [-0, '-0.0'], [-2.5, '-2.5'], [2147483648, '2147483648.0'],
      [1e15, '1e+15'], [1e14, '100000000000000.0'], [123456.789, '123456.789'], [0.001, '0.001'],
      [0.0001, '0.0001'], [0.00001, '1e-05'], [1.5e-7, '1.5e-07'], [1e100, '1e+100'], [-1.25e-300, '-1.25e-300'],
      [NaN, '"NaN"'], [Infinity, '"Infinity"'], [-Infinity, '"-Infinity"'], [0.1 + 0.2, '0.30000000000000004'],
    ];
    for (const [value, text] of kCases) assert.equal(formatDouble(value), text, String(value));
  });

  test('records print with the key order and escapes of pellucid-host, and read back', () => {
    const records = [
      msg('cef_apply_auto_size', [{ int: 800 }, { int: 600 }, { int: 0 }, { int: 0 }]),
      msg('x', [{ string: 'q"\\\n\t\u0001\u007f\u00e9\ud83d\ude00\ud800/' }, { bool: false }, { double: -0 }, { double: NaN }]),
      { browser: 1, frame: 'main', console: 'hello' },
      { browser: 2, frame: 'child1', error: 'Error: text' },
    ];
    const lines = records.map(formatRecord);
    assert.deepStrictEqual(lines, [
      '{"browser":1,"frame":"main","name":"cef_apply_auto_size","args":[{"int":800},{"int":600},{"int":0},{"int":0}]}',
      '{"browser":1,"frame":"main","name":"x","args":[{"string":"q\\"\\\\\\n\\t\\u0001\\u007f\\u00e9\\ud83d\\ude00\\ud800/"},' +
        '{"bool":false},{"double":-0.0},{"double":"NaN"}]}',
      '{"browser":1,"frame":"main","console":"hello"}',
      '{"browser":2,"frame":"child1","error":"Error: text"}',
    ]);
    assert.deepStrictEqual(lines.map(parseLine), records);
    assert.deepStrictEqual(parseLine('{"browser":1,"frame":"main","name":"n","args":[{"null":null},' +
      '{"list":[{"int":1},{"double":"-Infinity"}]},{"dict":{"k":{"double":1.5}}}]}').args,
    [{ null: null }, { list: [{ int: 1 }, { double: -Infinity }] }, { dict: { k: { double: 1.5 } } }]);
  });
});
