// The Node page runner: a classic script in a fresh global, as pellucid-host
// runs a page file, with console and error lines in the order they happen.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { runPageWithMock } from '../run-page.js';

test('a page runs as a classic script with console, bridge and answers in order', async () => {
  const source = `
    var pageGlobal = 1;
    console.log('start', window === globalThis, typeof require, typeof setTimeout, this === globalThis);
    cefQuery({ request: 'greet', onSuccess: function (r) { cef_execute_command(r); } });
    cef_notify_is_ready();
  `;
  const { lines, mock } = await runPageWithMock(source, { onQuery: [['greet', () => 'hello']] });
  assert.deepStrictEqual(lines, [
    '{"browser":1,"frame":"main","console":"start true undefined undefined true"}',
    '{"browser":1,"frame":"main","name":"cefQueryMsg","args":[{"int":1},{"int":1},{"string":"greet"},{"bool":false}]}',
    '{"browser":1,"frame":"main","name":"cef_notify_is_ready","args":[]}',
    '{"browser":1,"frame":"main","name":"cef_execute_command","args":[{"string":"hello"}]}',
  ]);
  assert.equal(mock.pendingQueries, 0);
});

test('a throwing page and a throwing callback are error lines, as the host shows them', async () => {
  const source = `
    cefQuery({ request: 'x', onFailure: function () { throw new RangeError('in callback'); } });
    cef_notify_is_ready();
    throw new Error('at top level');
  `;
  const { lines, pageErrors } = await runPageWithMock(source);
  assert.deepStrictEqual(lines.slice(1), [
    '{"browser":1,"frame":"main","name":"cef_notify_is_ready","args":[]}',
    '{"browser":1,"frame":"main","error":"Error: at top level"}',
    '{"browser":1,"frame":"main","error":"RangeError: in callback"}',
  ]);
  assert.equal(pageErrors, 1);
});

test('a rejection that no handler takes is an error line, and the page goes on', async () => {
  const source = `
    cef_notify_is_ready();
    Promise.reject(new Error('nobody caught me'));
    (async () => { throw new TypeError('async boom'); })();
    Promise.reject(new Error('caught later')).catch(() => cef_execute_command('handled'));
    cef_execute_command('after');
  `;
  const { lines, pageErrors } = await runPageWithMock(source);
  assert.deepStrictEqual(lines, [
    '{"browser":1,"frame":"main","name":"cef_notify_is_ready","args":[]}',
    '{"browser":1,"frame":"main","name":"cef_execute_command","args":[{"string":"after"}]}',
    '{"browser":1,"frame":"main","name":"cef_execute_command","args":[{"string":"handled"}]}',
    '{"browser":1,"frame":"main","error":"Error: nobody caught me"}',
    '{"browser":1,"frame":"main","error":"TypeError: async boom"}',
  ]);
  assert.equal(pageErrors, 2);
});
