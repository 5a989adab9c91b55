// The kit in a real browser engine: Debian's chromium, headless, driven by
// puppeteer-core. Pages served from a localhost HTTP server that this test
// starts load the plain script with a <script> element, and a bundle that
// esbuild made from `import 'pellucid-bridge/global'`, and run the shared
// scenario (test/scenario.js) against the mock; the results must be those
// that Node gives.
//
//   node test/chromium.mjs BUILD_DIR [HOST]
//
// With HOST (the pellucid-host binary), a page that moves the focus through
// elements of every kind runs in Chromium with the mock and through
// pellucid-host, and the focus messages must agree line by line.
//
// BUILD_DIR holds the pinned development tools (installed there when
// missing). Chromium is PELLUCID_CHROMIUM when set, else `chromium` on PATH.
// Without a chromium every test fails, with a message saying how to get one:
// ./run-tests installs it, so its absence is a fault, not a reason to skip.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { ensureDevTools } from '../tools/ensure-dev-tools.mjs';
import { chromiumArguments, findChromium, kContentTypes, serve } from './headless-chromium.mjs';
import { kScenarioResult } from './scenario.js';

const kitDir = join(dirname(fileURLToPath(import.meta.url)), '..');
const kitFiles = JSON.parse(readFileSync(join(kitDir, 'package.json'), 'utf8')).files;

const kClassicPage = `<!doctype html>
<meta charset="utf-8">
<link rel="icon" href="data:,">
<title>pellucid-bridge: the plain script</title>
<script>const namesBefore = Object.getOwnPropertyNames(window);</script>
<script src="/kit/pellucid-bridge.global.js"></script>
<script>
  window.globalCheck = {
    added: Object.getOwnPropertyNames(window).filter((name) => !namesBefore.includes(name)),
    frozen: Object.isFrozen(PellucidBridge),
    members: Object.keys(PellucidBridge).sort(),
  };
</script>
<script type="module">
  import { installBridgeMock } from '/kit/pellucid-bridge-mock.js';
  import { runScenario } from '/test/scenario.js';
  window.pagekitResult = runScenario(PellucidBridge, installBridgeMock, window);
</script>
`;

const kBundledPage = `<!doctype html>
<meta charset="utf-8">
<link rel="icon" href="data:,">
<title>pellucid-bridge: a bundle</title>
<script src="/bundle.js"></script>
`;

// The entry of a page's bundle: the kit's global form imported for its
// effect, as a bundler user writes it, with the mock and the scenario.
const kBundleEntry = `import 'pellucid-bridge/global';
import { installBridgeMock } from 'pellucid-bridge/mock';
import { runScenario } from 'pellucid-bridge-test/scenario.js';
window.pagekitResult = runScenario(globalThis.PellucidBridge, installBridgeMock, window);
`;

async function bundle(esbuild, workDir) {
  // The kit as an installed package would be found, by name.
  mkdirSync(join(workDir, 'node_modules'));
  symlinkSync(kitDir, join(workDir, 'node_modules', 'pellucid-bridge'), 'dir');
  symlinkSync(join(kitDir, 'test'), join(workDir, 'node_modules', 'pellucid-bridge-test'), 'dir');
  const result = await esbuild.build({
    stdin: { contents: kBundleEntry, resolveDir: workDir, sourcefile: 'entry.js' },
    absWorkingDir: workDir,
    bundle: true,
    format: 'iife',
    platform: 'browser',
    minify: true,
    write: false,
    logLevel: 'silent',
  });
  // esbuild warns when it drops an import that it takes to have no effect.
  assert.deepStrictEqual(result.warnings.map((w) => w.text), []);
  return result.outputFiles[0].text;
}

const buildDir = resolve(process.argv[2] || process.env.PAGEKIT_NODE_DIR ||
  join(kitDir, '..', 'build', 'linux', 'pagekit-node'));
const host = process.argv[3] ? resolve(process.argv[3]) : null;
const kFocusPage = readFileSync(join(kitDir, 'test', 'focus-page.html'), 'utf8');
const kActionsPage = readFileSync(join(kitDir, 'test', 'actions-page.html'), 'utf8');
// The focus page as the browser gets it: the mock installed by a module,
// which runs before the page's load event.
const kWithMock = (page) => page + `<script type="module">
  import { installBridgeMock } from '/kit/pellucid-bridge-mock.js';
  window.pagekitMock = installBridgeMock(window);
</script>
`;
const kFocusPageWithMock = kWithMock(kFocusPage);
const chromium = findChromium(process.env);
const workDir = mkdtempSync(join(tmpdir(), 'pagekit-chromium-'));
const routes = new Map();
let esbuild = null;
let server = null;
let browser = null;
let origin = '';

before(async () => {
  if (chromium === null) {
    throw new Error(process.env.PELLUCID_CHROMIUM
      ? `PELLUCID_CHROMIUM=${process.env.PELLUCID_CHROMIUM} is not an executable`
      : 'no chromium on PATH: install Debian\'s chromium (./run-tests linux_deps does) or set PELLUCID_CHROMIUM');
  }
  const nodeModules = ensureDevTools(buildDir);
  const requireTool = createRequire(join(nodeModules, '..', 'package.json'));
  esbuild = requireTool('esbuild');
  const { default: puppeteer } = await import(requireTool.resolve('puppeteer-core'));

  routes.set('/classic.html', { type: kContentTypes['.html'], body: kClassicPage });
  routes.set('/bundled.html', { type: kContentTypes['.html'], body: kBundledPage });
  routes.set('/focus.html', { type: kContentTypes['.html'], body: kFocusPageWithMock });
  routes.set('/actions.html', { type: kContentTypes['.html'], body: kWithMock(kActionsPage) });
  routes.set('/test/scenario.js', { type: kContentTypes['.js'], body: readFileSync(join(kitDir, 'test', 'scenario.js')) });
  for (const file of kitFiles.filter((name) => name.endsWith('.js'))) {
    routes.set(`/kit/${file}`, { type: kContentTypes['.js'], body: readFileSync(join(kitDir, file)) });
  }
  server = await serve(routes);
  origin = `http://127.0.0.1:${server.address().port}`;

  const userDataDir = join(workDir, 'profile');
  mkdirSync(userDataDir);
  browser = await puppeteer.launch({
    executablePath: chromium,
    ignoreDefaultArgs: true,
    args: chromiumArguments(userDataDir, process.getuid?.() === 0),
    pipe: true,
    timeout: 60000,
  });
});

after(async () => {
  if (browser !== null) await browser.close();
  if (server !== null) server.close();
  rmSync(workDir, { recursive: true, force: true });
});

// Loads `path` and resolves with the page's result; any script error or
// failed request of the page fails the test.
async function runPage(path) {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
  });
  page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()}`));
  page.on('response', (response) => {
    if (response.status() !== 200) problems.push(`${response.status()} for ${response.url()}`);
  });
  try {
    const response = await page.goto(origin + path, { waitUntil: 'load', timeout: 60000 });
    assert.equal(response.status(), 200);
    await page.waitForFunction(() => window.pagekitResult !== undefined, { timeout: 60000 })
      .catch((error) => problems.push(`the page set no result: ${error.message}`));
    const result = problems.length === 0 ? await page.evaluate(() => window.pagekitResult) : null;
    const globalCheck = await page.evaluate(() => window.globalCheck);
    assert.deepStrictEqual(problems, []);
    return { result, globalCheck };
  } finally {
    await page.close();
  }
}

test('a <script src> of the plain script defines one frozen global; query, subscribe and the mock work', async () => {
  const { result, globalCheck } = await runPage('/classic.html');
  assert.deepStrictEqual(globalCheck, {
    added: ['PellucidBridge'],
    frozen: true,
    members: ['QueryError', 'isHosted', 'query', 'subscribe'],
  });
  assert.deepStrictEqual(result, kScenarioResult);
});

test('a bundle of import \'pellucid-bridge/global\' defines the global in the page', async () => {
  routes.set('/bundle.js', { type: kContentTypes['.js'], body: await bundle(esbuild, workDir) });
  const { result } = await runPage('/bundled.html');
  assert.deepStrictEqual(result, kScenarioResult);
});

// The lines of focus messages and commands, as pellucid-host prints them.
const focusLines = (lines) =>
  lines.filter((line) => line.includes('"ClientRenderer.FocusedNodeChanged"') || line.includes('"cef_execute_command"'));

test('in a browser the mock sends the focus messages that the renderer sends', { skip: host === null || !existsSync(host) ? `no pellucid-host given (or built): ${host}` : false }, async () => {
  const page = await browser.newPage();
  try {
    await page.bringToFront();
    await page.goto(origin + '/focus.html', { waitUntil: 'load', timeout: 60000 });
    await page.waitForFunction(() => window.focusDone === true, { timeout: 60000 });
    const mockLines = await page.evaluate(() => window.pagekitMock.lines());
    const pageFile = join(workDir, 'focus-page.html');
    writeFileSync(pageFile, kFocusPage);
    const run = spawnSync(host, ['--json', pageFile], { encoding: 'utf8', timeout: 120000 });
    assert.equal(run.status, 0, run.stderr);
    const hostLines = focusLines(run.stdout.split('\n'));
    assert.ok(hostLines.some((line) => line.includes('FocusedNodeChanged')), run.stdout);
    assert.deepStrictEqual(focusLines(mockLines), hostLines);
  } finally {
    await page.close();
  }
});

// The commands of a run, as their texts.
const commands = (lines) => lines.filter((line) => line.includes('"cef_execute_command"'))
  .map((line) => JSON.parse(line).args[0].string);

test('a scenario\'s user actions give the events that Chromium gives for the same input', { skip: host === null || !existsSync(host) ? `no pellucid-host given (or built): ${host}` : false }, async () => {
  const page = await browser.newPage();
  try {
    await page.bringToFront();
    await page.goto(origin + '/actions.html', { waitUntil: 'load', timeout: 60000 });
    await page.waitForFunction(() => window.pagekitMock !== undefined, { timeout: 60000 });
    // The steps of test/actions-scenario.json, as a user's input.
    await page.click('#name');
    await page.type('#name', 'ab');
    await page.keyboard.press('Tab');
    await page.click('#terms-label');
    await page.type('#notes', 'x');
    await page.keyboard.press('Enter');
    await page.focus('#name');
    await page.keyboard.press('Enter');
    await page.click('#go');
    const chromiumCommands = commands(await page.evaluate(() => window.pagekitMock.lines()));
    writeFileSync(join(workDir, 'actions-page.html'), kActionsPage);
    writeFileSync(join(workDir, 'actions-scenario.json'), readFileSync(join(kitDir, 'test', 'actions-scenario.json')));
    const run = spawnSync(host, ['--json', '--scenario', join(workDir, 'actions-scenario.json')],
      { encoding: 'utf8', timeout: 120000 });
    assert.equal(run.status, 0, run.stderr);
    assert.deepStrictEqual(commands(run.stdout.split('\n')), chromiumCommands);
  } finally {
    await page.close();
  }
});
