// The kit as people install it: `npm pack`, then `npm install` of the tarball
// into a project of its own, used from there by package name with require(),
// with import, through the run-page bin and through a bundler. Each use runs
// in a Node process of its own, so that the globals it defines are its own.
//
//   node test/package.mjs BUILD_DIR
//
// BUILD_DIR holds the pinned development tools (esbuild; installed there when
// missing).
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { ensureDevTools } from '../tools/ensure-dev-tools.mjs';
import { kScenarioResult } from './scenario.js';

const kitDir = join(dirname(fileURLToPath(import.meta.url)), '..');
const manifest = JSON.parse(readFileSync(join(kitDir, 'package.json'), 'utf8'));
const npm = process.platform === 'win32' ? 'npm.cmd' : 'npm';
const buildDir = process.argv[2] || process.env.PAGEKIT_NODE_DIR || join(kitDir, '..', 'build', 'linux', 'pagekit-node');
const workDir = mkdtempSync(join(tmpdir(), 'pagekit-package-'));
const project = join(workDir, 'project');
let packed = null;

before(() => {
  [packed] = JSON.parse(execFileSync(npm,
    ['pack', '--json', '--ignore-scripts', '--loglevel=error', '--pack-destination', workDir],
    { cwd: kitDir, encoding: 'utf8' }));
  mkdirSync(project);
  writeFileSync(join(project, 'package.json'), '{"name":"consumer","private":true}\n');
  // The kit has no runtime dependency, so this needs no registry.
  execFileSync(npm, ['install', '--offline', '--no-audit', '--no-fund', '--ignore-scripts',
    '--no-package-lock', '--loglevel=error', join(workDir, packed.filename)], { cwd: project, stdio: 'pipe' });
  // The scenario of test/scenario.js, with the kit and the mock from
  // wherever the consumer's loader finds them.
  writeFileSync(join(project, 'scenario.mjs'), readFileSync(new URL('./scenario.js', import.meta.url)));
});
after(() => rmSync(workDir, { recursive: true, force: true }));

function runNode(file, source) {
  writeFileSync(join(project, file), source);
  const run = spawnSync(process.execPath, [file], { cwd: project, encoding: 'utf8' });
  assert.equal(run.status, 0, run.stdout + run.stderr);
  assert.equal(run.stderr, '');
  return JSON.parse(run.stdout);
}

test('the version is the project\'s, in package.json and in the lock', () => {
  const cmake = readFileSync(join(kitDir, '..', 'CMakeLists.txt'), 'utf8');
  const found = /^project\(\s*Pellucid\s+VERSION\s+(\d+\.\d+\.\d+)\b/m.exec(cmake);
  assert.ok(found, 'no project(Pellucid VERSION x.y.z ...) in the top-level CMakeLists.txt');
  const lock = JSON.parse(readFileSync(join(kitDir, 'package-lock.json'), 'utf8'));
  assert.deepStrictEqual([manifest.version, lock.version, lock.packages[''].version],
    [found[1], found[1], found[1]]);
});

test('the tarball holds every file that the manifest points at, and nothing of the kit\'s own tests', () => {
  const files = packed.files.map((file) => file.path).sort();
  const targets = [manifest.main, manifest.types, ...Object.values(manifest.bin), ...manifest.sideEffects];
  for (const target of Object.values(manifest.exports)) {
    if (typeof target === 'string') targets.push(target);
    else targets.push(...Object.values(target));
  }
  for (const target of targets) assert.ok(files.includes(target.replace(/^\.\//, '')), `${target} is not packed`);
  assert.deepStrictEqual(files.filter((path) => /^(test|tools|examples)\//.test(path)), []);
});

test('run-page runs through the package\'s bin, as npx run-page', () => {
  writeFileSync(join(project, 'page.js'), `
    cefQuery({ request: 'r', onFailure: function (code) { cef_notify_on_property_change({ propName: 'code', value: code }); } });
    cef_notify_is_ready();
  `);
  writeFileSync(join(project, 'broken.js'), 'throw new TypeError("broken page");\n');
  const npx = (args) => spawnSync(npm, ['exec', '--offline', '--', 'run-page', ...args], { cwd: project, encoding: 'utf8' });
  const good = npx(['page.js']);
  assert.equal(good.status, 0, good.stderr);
  assert.deepStrictEqual(good.stdout.trim().split('\n'), [
    '{"browser":1,"frame":"main","name":"cefQueryMsg","args":[{"int":1},{"int":1},{"string":"r"},{"bool":false}]}',
    '{"browser":1,"frame":"main","name":"cef_notify_is_ready","args":[]}',
    '{"browser":1,"frame":"main","name":"cef_notify_on_property_change","args":[{"string":"code"},{"int":-1}]}',
  ]);
  const broken = npx(['broken.js']);
  assert.equal(broken.status, 1);
  assert.equal(broken.stdout, '{"browser":1,"frame":"main","error":"TypeError: broken page"}\n');
  for (const [args, status, output] of [[[], 2, 'stderr'], [['missing.js'], 2, 'stderr'], [['--help'], 0, 'stdout']]) {
    const run = npx(args);
    assert.equal(run.status, status, args.join(' '));
    assert.match(run[output], args[0] === 'missing.js' ? /run-page: cannot read missing\.js/ : /^usage: run-page PAGE\.js/);
  }
});

// What every way of loading reports: the module's exports, the mock's, the
// runner's, and the global that pellucid-bridge/global defines.
const kLoaded = {
  main: ['QueryError', 'isHosted', 'query', 'subscribe'],
  mock: 'function',
  runPage: 'function',
  global: ['QueryError', 'isHosted', 'query', 'subscribe'],
  frozen: true,
};
const kReport = `JSON.stringify({
  main: Object.keys(main).sort(),
  mock: typeof mock.installBridgeMock,
  runPage: typeof runPage.runPageWithMock,
  global: Object.keys(globalThis.PellucidBridge).sort(),
  frozen: Object.isFrozen(globalThis.PellucidBridge),
})`;

test('require() loads every entry point by name', () => {
  assert.deepStrictEqual(runNode('load.cjs', `
    const main = require('pellucid-bridge');
    const mock = require('pellucid-bridge/mock');
    const runPage = require('pellucid-bridge/run-page');
    if (globalThis.PellucidBridge !== undefined) throw new Error('defined before pellucid-bridge/global');
    require('pellucid-bridge/global');
    console.log(${kReport});
  `), kLoaded);
});

test('import loads every entry point by name, and import \'pellucid-bridge/global\' defines the global', () => {
  assert.deepStrictEqual(runNode('load.mjs', `
    import * as main from 'pellucid-bridge';
    import * as mock from 'pellucid-bridge/mock';
    import * as runPage from 'pellucid-bridge/run-page';
    if (globalThis.PellucidBridge !== undefined) throw new Error('defined before pellucid-bridge/global');
    await import('pellucid-bridge/global');
    console.log(${kReport});
  `), kLoaded);
});

test('a bundle of import \'pellucid-bridge/global\' defines the global and runs the scenario', async () => {
  const esbuild = createRequire(join(ensureDevTools(buildDir), '..', 'package.json'))('esbuild');
  const result = await esbuild.build({
    stdin: {
      contents: `import 'pellucid-bridge/global';
        import { installBridgeMock } from 'pellucid-bridge/mock';
        import { runScenario } from './scenario.mjs';
        runScenario(globalThis.PellucidBridge, installBridgeMock, globalThis)
          .then((result) => console.log(JSON.stringify(result)));`,
      resolveDir: project,
      sourcefile: 'entry.js',
    },
    absWorkingDir: project,
    bundle: true,
    format: 'esm',
    platform: 'neutral',
    minify: true,
    outfile: join(project, 'bundle.mjs'),
    logLevel: 'silent',
  });
  // esbuild warns when it drops an import that it takes to have no effect.
  assert.deepStrictEqual(result.warnings.map((w) => w.text), []);
  const run = spawnSync(process.execPath, ['bundle.mjs'], { cwd: project, encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  assert.deepStrictEqual(JSON.parse(run.stdout), kScenarioResult);
});
