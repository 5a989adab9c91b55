// The comparison script itself, against stand-ins for pellucid-host made from
// the mock (test/mock-host.mjs, which plays pages and scenarios): one that
// agrees (up to the process id and memory figure, which differ from run to
// run), ones that drift, and none at all.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const script = fileURLToPath(new URL('./compare-with-host.mjs', import.meta.url));
const mockHost = fileURLToPath(new URL('./mock-host.mjs', import.meta.url));
const buildDir = process.env.PAGEKIT_NODE_DIR;
const workDir = mkdtempSync(join(tmpdir(), 'pagekit-fake-host-'));
after(() => rmSync(workDir, { recursive: true, force: true }));

function fakeHost(name, sedProgram) {
  const path = join(workDir, name);
  writeFileSync(path, `#!/bin/sh\n{ "${process.execPath}" "${mockHost}" "$@"; echo '{"exit":0}'; } | sed -e '${sedProgram}'\n`);
  chmodSync(path, 0o755);
  return path;
}
function compare(host) {
  return spawnSync(process.execPath, [script, host, buildDir], { encoding: 'utf8' });
}

const skip = buildDir === undefined ? 'PAGEKIT_NODE_DIR is not set (run-tests.sh sets it)' : false;

test('a host that agrees passes, whatever its process id and memory figure', { skip }, () => {
  const run = compare(fakeHost('agreeing-host', 's/{"int":4242}/{"int":31337}/; s/{"int":104857600}/{"int":7}/'));
  assert.equal(run.status, 0, run.stdout + run.stderr);
  assert.match(run.stdout, /3 passed, 0 failed/);
});

test('a host that receives one entry differently fails and shows the line', { skip }, () => {
  const run = compare(fakeHost('drifting-host', '0,/{"string":"itemCount"},{"int":3}/s//{"string":"itemCount"},{"double":3.0}/'));
  assert.equal(run.status, 1, run.stdout + run.stderr);
  assert.match(run.stdout, /FAILED: page\.ts:\n {2}line 3 differs:\n {4}host: .*"itemCount"\},\{"double":3\.0\}/);
  assert.match(run.stdout, /2 passed, 1 failed/);
});

test('a host whose router numbers contexts otherwise fails on the frames that query', { skip }, () => {
  // As if the child frame's context were numbered at its creation, after main's.
  const run = compare(fakeHost('numbering-host', 's/"frame":"child1","name":"cefQueryMsg","args":\\[{"int":1}/"frame":"child1","name":"cefQueryMsg","args":[{"int":2}/'));
  assert.equal(run.status, 1, run.stdout + run.stderr);
  assert.match(run.stdout, /FAILED: router-scenario\.json:\n {2}line 2 differs:\n {4}host: .*"child1","name":"cefQueryMsg","args":\[\{"int":2\},\{"int":1\}/);
  assert.match(run.stdout, /2 passed, 1 failed/);
});

test('a memory figure out of range is not masked', { skip }, () => {
  const run = compare(fakeHost('negative-memory-host', 's/{"int":104857600}/{"int":-5}/'));
  assert.equal(run.status, 1, run.stdout + run.stderr);
  assert.match(run.stdout, /"virtual_memory_check"\},\{"int":-5\}/);
});

test('an absent host is skipped loudly with 77', () => {
  const run = spawnSync(process.execPath, [script, join(workDir, 'no-such-host')], { encoding: 'utf8' });
  assert.equal(run.status, 77);
  assert.match(run.stdout, /^SKIPPED: .*no-such-host does not exist/);
});
