// The two forms of the kit: the module adds no global, the plain script adds
// exactly one, and the plain script is the module's current body.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import vm from 'node:vm';
import { buildGlobalScript, globalPath, modulePath } from '../tools/build-global.mjs';

test('importing the ES module adds and changes no global', async () => {
  const before = Object.getOwnPropertyNames(globalThis).sort();
  const values = new Map(before.map((name) => [name, Object.getOwnPropertyDescriptor(globalThis, name)]));
  const kit = await import('../pellucid-bridge.js');
  assert.deepStrictEqual(Object.keys(kit).sort(), ['QueryError', 'isHosted', 'query', 'subscribe']);
  assert.deepStrictEqual(Object.getOwnPropertyNames(globalThis).sort(), before);
  for (const name of before) {
    assert.deepStrictEqual(Object.getOwnPropertyDescriptor(globalThis, name), values.get(name), name);
  }
});

test('the plain script defines one frozen namespace global and nothing else', () => {
  const context = vm.createContext({});
  const names = () => [...vm.runInContext('Object.getOwnPropertyNames(globalThis)', context)].sort();
  const before = names();
  vm.runInContext(readFileSync(globalPath, 'utf8'), context);
  assert.deepStrictEqual(names(), [...before, 'PellucidBridge'].sort());
  const namespace = vm.runInContext('PellucidBridge', context);
  assert.ok(Object.isFrozen(namespace));
  assert.deepStrictEqual([...Object.keys(namespace)].sort(), ['QueryError', 'isHosted', 'query', 'subscribe']);
});

test('the plain script is generated from the current module (node tools/build-global.mjs)', () => {
  assert.equal(readFileSync(globalPath, 'utf8'), buildGlobalScript(readFileSync(modulePath, 'utf8')));
});

test('the generator refuses what a classic script cannot hold', () => {
  assert.throws(() => buildGlobalScript("import x from 'y';\nexport function f() {}\n"), /must not import/);
  assert.throws(() => buildGlobalScript('export const k = 1;\n'), /unsupported export form/);
});
