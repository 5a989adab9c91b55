// Type checks of the typings: what a page may write compiles, and each line
// marked @ts-expect-error must be refused.
import { isHosted, query, QueryError, subscribe, type PropertyChange } from 'pellucid-bridge';
import { installBridgeMock, parseLine, type HostRecord, type MessageEntry } from 'pellucid-bridge/mock';
import { runPageWithMock } from 'pellucid-bridge/run-page';

const hosted: boolean = isHosted();
const response: Promise<string> = query('a', { signal: new AbortController().signal });
const unsubscribe: () => void = subscribe('b', (message: string) => void message, {
  onError: (error: QueryError) => void error.code,
});
const change: PropertyChange = { propName: 'p', value: 2.5 };
const id: number = cefQuery({ request: 'r', persistent: true, onFailure: (code: number, message: string) => {} });
const cancelled: boolean = cefQueryCancel(id);

// @ts-expect-error: query takes a string request
query({ request: 'a' });
// @ts-expect-error: the response is a string, not a number
const wrong: Promise<number> = query('a');
// @ts-expect-error: subscribe needs its onMessage
subscribe('b');
// @ts-expect-error: objects are dropped by the bridge, so the typings refuse them
cef_notify_on_property_change({ propName: 'p', value: { nested: true } });
// @ts-expect-error: propName must be a string
cef_notify_on_property_change({ propName: 3, value: 1 });
// @ts-expect-error: cefQuery's callback gets a string response
cefQuery({ request: 'r', onSuccess: (response: number) => {} });

const mock = installBridgeMock(globalThis, { browser: 2, frame: 'child1', memoryInUse: null });
mock.onQuery(/^settings\./, async (request) => `{"for":"${request}"}`);
mock.onQuery('feed', (request, hostQuery) => { hostQuery.success('1'); hostQuery.onCancel(() => {}); });
// @ts-expect-error: a handler answers with a string
mock.onQuery('n', () => 42);
const child = mock.addContext(globalThis, { frame: 'child1' });
const childId: number = child.contextId + mock.contextId;
child.release();
// @ts-expect-error: context ids are the router's, not an option
installBridgeMock(globalThis, { contextId: 2 });
const first: MessageEntry = mock.messages('cefQueryMsg')[0].args[0];
const record: HostRecord = mock.records[0];
const parsed = parseLine(mock.lines()[0]);
void runPageWithMock('cef_notify_is_ready();', { frame: 'main', onQuery: [['x', () => 'y']] })
  .then(({ lines }) => lines.join('\n'));
void [hosted, response, unsubscribe, change, cancelled, wrong, childId, first, record, parsed];
