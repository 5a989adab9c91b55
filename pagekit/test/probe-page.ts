// A page that probes every conversion, lookup count and error of the bridge
// and sends what it finds through the bridge itself, so that its output from
// pellucid-host and from the mock can be compared line for line. It also
// serves as a check of the typings: each deliberately wrong call is marked
// with @ts-expect-error, which fails the type check if the typings accept it.
/// <reference path="../pellucid-bridge.global.d.ts" />

(() => {
  const note = (propName: string, value: string | number | boolean): void =>
    cef_notify_on_property_change({ propName, value });
  const errorText = (call: () => void): string => {
    try {
      call();
      return 'no error';
    } catch (error) {
      return error instanceof Error ? error.message : 'not an Error';
    }
  };

  // Index 1 typed by value; undefined, null and all objects dropped.
  const kValues: unknown[] = [
    3, 3.0, -0, 0, 2.5, -7, true, false, 's', '', 'a\ud800b\udc00', '\u00e9\u2603\ud83d\ude00', '"\\/\n\t\u0001\u007f',
    null, undefined, {}, [], [1], () => 1, new Date(0), Object(3), Object('s'),
    2147483647, 2147483648, 4294967295, 4294967296, -2147483648, -2147483649,
    NaN, Infinity, -Infinity, 1e100, 1.5e-7, 0.1, 123456.789, 2 ** 53, -(2 ** 31) - 0.5,
  ];
  kValues.forEach((value, i) => cef_notify_on_property_change({ propName: 'value' + i, value } as never));

  // propName: a string as it is, anything else as "".
  const kPropNames: unknown[] = [undefined, null, 7, true, {}, 'x\ud800'];
  for (const propName of kPropNames) cef_notify_on_property_change({ propName, value: 1 } as never);
  cef_notify_on_property_change({ value: 'no propName' } as never);

  // Functions and arrays are objects: their members are read.
  cef_notify_on_property_change(Object.assign(() => 0, { propName: 'a function', value: 1 }) as never);
  cef_notify_on_property_change(Object.assign([] as unknown[], { propName: 'an array', value: 2 }) as never);

  // How often each member is looked up.
  const lookups = (value: unknown): string => {
    let propNameReads = 0;
    let valueReads = 0;
    cef_notify_on_property_change({
      get propName() { propNameReads++; return 'counted'; },
      get value() { valueReads++; return value as never; },
    });
    return propNameReads + '/' + valueReads;
  };
  note('lookups', [7, 3000000000, true, 2.5, null, {}, 's'].map(lookups).join(','));

  // A getter that changes its answer: each test and the final read look
  // anew, and a final read of another kind than its test found is refused.
  const changing = (sequence: unknown[]): string =>
    errorText(() => {
      let i = 0;
      cef_notify_on_property_change({ propName: 'changing', get value() { return sequence[i++] as never; } });
    });
  note('changing', [[2.5, true, true], [null, null, 2.5, 7], [1, 'x'], [null, null, null, 's', 5],
    [null, null, 2.5, 'x']].map(changing).join('|'));

  // Malformed calls: the exact error, and nothing sent.
  const throwingAt = (n: number) => {
    let reads = 0;
    return { propName: 'p', get value(): boolean { if (++reads === n) throw new Error('boom'); return true; } };
  };
  const kMalformed: Array<() => void> = [
    // @ts-expect-error: the change object is required
    () => cef_notify_on_property_change(),
    // @ts-expect-error: a number is not a change object
    () => cef_notify_on_property_change(42),
    // @ts-expect-error: null is not a change object
    () => cef_notify_on_property_change(null),
    () => cef_notify_on_property_change(Object.assign(new Date(0), { propName: 'a date', value: 1 })),
    () => cef_notify_on_property_change({ get propName(): string { throw new Error('no'); }, value: 1 }),
    () => cef_notify_on_property_change(throwingAt(1)),
    () => cef_notify_on_property_change(throwingAt(3)),
    // @ts-expect-error: the command is required
    () => cef_execute_command(),
    // @ts-expect-error: four integers are required
    () => cef_apply_auto_size(),
    // @ts-expect-error: four integers are required
    () => cef_apply_auto_size(1, 2, 3),
  ];
  kMalformed.forEach((call) => cef_execute_command('error:' + errorText(call)));

  // The other functions, every call evaluating to undefined.
  const results: unknown[] = [
    // @ts-expect-error: cef_notify_is_ready takes no argument
    cef_notify_is_ready('dropped'),
    // @ts-expect-error: the command must be a string
    cef_execute_command(42),
    (cef_execute_command as (...args: unknown[]) => void)('open:\u00e9\ud800', 'ignored'),
    cef_apply_auto_size(800, 600, 0, 0),
    // @ts-expect-error: more than four arguments
    cef_apply_auto_size(1, 2, 3, 4, 5),
    cef_apply_auto_size(1.5, 3000000000, 4294967296, -0),
    // @ts-expect-error: an explicit undefined is an argument, read as 0
    cef_apply_auto_size(1, 2, 3, undefined),
    // @ts-expect-error: an explicit undefined is an argument, sent as ""
    cef_execute_command(undefined),
    // @ts-expect-error: the integers must be numbers
    cef_apply_auto_size('7', true, null, {}),
    // @ts-expect-error: cef_prepare_renderer takes no argument
    cef_prepare_renderer(42),
    cef_check_browser_memory(),
  ];
  note('results', results.map((r) => typeof r).join(','));

  // The router's functions: ids, cancel answers, and malformed calls refused
  // with CEF's router's texts.
  const kBadQueries: Array<() => void> = [
    // @ts-expect-error: the request object is required
    () => cefQuery(),
    // @ts-expect-error: one argument only
    () => cefQuery({ request: 'x' }, 2),
    // @ts-expect-error: a string is not a request object
    () => cefQuery('x'),
    () => cefQuery(Object.assign(new Date(0), { request: 'a date' })),
    // @ts-expect-error: the request is required
    () => cefQuery({}),
    // @ts-expect-error: the request must be a string
    () => cefQuery({ request: 5 }),
    () => cefQuery({ get request(): string { throw new Error('no'); } }),
    // @ts-expect-error: persistent must be a boolean
    () => cefQuery({ request: 'x', persistent: 'yes' }),
    // @ts-expect-error: onSuccess must be a function
    () => cefQuery({ request: 'x', onSuccess: 'no' }),
    // @ts-expect-error: onFailure must be a function
    () => cefQuery({ request: 'x', onFailure: {} }),
    // Present but undefined: the router refuses it.
    () => cefQuery({ request: 'x', onSuccess: undefined }),
    () => cefQuery({ request: 'x', persistent: undefined }),
    () => cefQuery({ request: 'x', get onFailure(): () => void { throw new Error('no'); } }),
    // @ts-expect-error: the members are checked in the router's order
    () => cefQuery({ request: 'x', persistent: 1, onFailure: 1, onSuccess: 1 }),
    // @ts-expect-error: the request id is required
    () => cefQueryCancel(),
    // @ts-expect-error: the request id must be a number
    () => cefQueryCancel('1'),
    () => cefQueryCancel(1.5),
  ];
  kBadQueries.forEach((call) => cef_execute_command('query error:' + errorText(call)));

  // Which members the router reads, and how: the request with [[Get]], each
  // optional member only when `in` finds it, inherited ones included.
  const traps: string[] = [];
  const inherited = Object.create({ onFailure: () => note('inherited.failure', true) }) as { request: string };
  inherited.request = 'proxied';
  cefQuery(new Proxy(inherited, {
    has: (object, key) => { traps.push('has ' + String(key)); return key in object; },
    get: (object, key) => { traps.push('get ' + String(key)); return (object as never)[key]; },
  }));
  note('traps', traps.join(','));
  // Arrays and functions are objects to the router.
  cefQuery(Object.assign([] as unknown[], { request: 'an array' }) as never);
  cefQuery(Object.assign(() => 0, { request: 'a function' }) as never);
  const id = cefQuery({
    request: 'raw.query',
    onSuccess: (response) => note('raw.success', response),
    onFailure: (code, message) => note('raw.failure', code + ' ' + message),
  });
  note('raw.id', id);
  note('cancel.unknown', cefQueryCancel(12345));
  note('cancel.reserved', cefQueryCancel(0));
  const cancelled = cefQuery({ request: 'raw.cancelled', persistent: true, onFailure: () => note('cancelled.called', true) });
  note('cancel.pending', cefQueryCancel(cancelled));
  note('cancel.again', cefQueryCancel(cancelled));

  // The kit over the router.
  note('hosted', PellucidBridge.isHosted());
  PellucidBridge.query('kit.query').then(
    (response) => note('kit.query.success', response),
    (error: unknown) => {
      const failure = error as InstanceType<typeof PellucidBridge.QueryError>;
      note('kit.query.failure', [error instanceof PellucidBridge.QueryError, failure.code, failure.message].join(' '));
    },
  );
  PellucidBridge.subscribe('kit.subscribe', (message) => note('kit.subscribe.message', message), {
    onError: (error) => note('kit.subscribe.failure', error.code + ' ' + error.message),
  });
  PellucidBridge.subscribe('kit.unsubscribed', () => note('kit.unsubscribed.message', true))();
  cef_notify_is_ready();
})();
