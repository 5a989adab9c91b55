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
    const { global, mock } = mockedFrame({ contextId: 2 });
    mock.onQuery('a', () => 'answer a');
    mock.onQuery(/^b/, async (request) => `answer ${request}`);
    const seen = [];
    const ids = [
      global.cefQuery({ request: 'a', onSuccess: (r) => seen.push(['a', r]) }),
      global.cefQuery({ request: 'bee', persistent: false, onSuccess: (r) => seen.push(['b', r]) }),
      global.cefQuery({ request: 'zzz', onFailure: (code, message) => seen.push(['z', code, message]) }),
    ];
    assert.deepStrictEqual(ids, [1, 2, 3]);
    assert.deepStrictEqual(seen, [], 'no callback may run inside cefQuery');
    assert.equal(mock.pendingQueries, 3);
    await mock.settle();
    assert.deepStrictEqual(seen, [['a', 'answer a'], ['b', 'answer bee'], ['z', kNoHandlerCode, kNoHandlerMessage]]);
    assert.equal(mock.pendingQueries, 0);
    assert.deepStrictEqual(mock.records, [
      msg('cefQueryMsg', [{ int: 2 }, { int: 1 }, { string: 'a' }, { bool: false }]),
      msg('cefQueryMsg', [{ int: 2 }, { int: 2 }, { string: 'bee' }, { bool: false }]),
      msg('cefQueryMsg', [{ int: 2 }, { int: 3 }, { string: 'zzz' }, { bool: false }]),
    ]);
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

  test('cefQuery and cefQueryCancel refuse malformed calls and send nothing', () => {
    const { global, mock } = mockedFrame();
    const kBad = [
      () => global.cefQuery(),
      () => global.cefQuery({ request: 'a' }, {}),
      () => global.cefQuery('a'),
      () => global.cefQuery({}),
      () => global.cefQuery({ request: 5 }),
      () => global.cefQuery({ request: 'a', persistent: 'yes' }),
      () => global.cefQuery({ request: 'a', onSuccess: 'f' }),
      () => global.cefQuery({ request: 'a', onFailure: {} }),
      () => global.cefQuery({ get request() { throw new Error('x'); } }),
      () => global.cefQueryCancel(),
      () => global.cefQueryCancel('1'),
      () => global.cefQueryCancel(1.5),
    ];
    for (const call of kBad) assert.throws(call, global.Error);
    assert.deepStrictEqual(mock.records, []);
  });

  test('a page callback that throws becomes an error line and rejects settle()', async () => {
    const { global, mock } = mockedFrame();
    global.cefQuery({ request: 'x', onFailure: () => { throw new global.TypeError('page bug'); } });
    await assert.rejects(mock.settle(), { message: 'page bug' });
    assert.deepStrictEqual(mock.records.at(-1), { browser: 1, frame: 'main', error: 'TypeError: page bug' });
    await mock.settle(); // reported once
  });

  test('release forgets pending queries, cancels them as one, and uninstalls', async () => {
    const global = newFrameGlobal();
    global.cef_execute_command = 'the page\'s own';
    const mock = installBridgeMock(global);
    let hostCancelled = 0;
    mock.onQuery(() => true, (request, query) => { query.onCancel(() => hostCancelled++); });
    const called = [];
    global.cefQuery({ request: 'a', onSuccess: () => called.push('a'), onFailure: () => called.push('a') });
    global.cefQuery({ request: 'b', persistent: true, onFailure: () => called.push('b') });
    await mock.settle();
    mock.release();
    await mock.settle();
    assert.deepStrictEqual(called, []);
    assert.equal(hostCancelled, 2);
    assert.deepStrictEqual(mock.records.at(-1), msg('cefQueryCancelMsg', [{ int: 1 }, { int: 0 }]));
    assert.equal(global.cef_execute_command, 'the page\'s own');
    assert.equal('cefQuery' in global, false);
    assert.equal('cef_notify_is_ready' in global, false);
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
