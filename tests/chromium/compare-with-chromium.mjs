// Chromium is the oracle of the simulated renderer's page environment: each
// page here runs in pellucid-host (the real executable behind the simulated
// browser process) and in headless Chromium with the page kit's mock of the
// bridge, and the messages the two send must agree line by line. Focus
// messages are left out: the mock makes none.
//
//   node tests/chromium/compare-with-chromium.mjs HOST NODE_DIR LIBRARY_DIR [PAGE.html...]
//
// HOST is the pellucid-host binary; NODE_DIR holds the page kit's pinned
// development tools (puppeteer-core, esbuild), LIBRARY_DIR the front-end
// libraries pinned in libraries/package.json; each is installed there when
// missing. Without PAGEs, every case below. A page runs from a folder of its
// own, with the files it loads (the library's, the page kit's plain script,
// libraries/drive.js); that folder, and only that, is served to Chromium on
// 127.0.0.1. The page signals its end by sending cef_execute_command('done').
//
// Exit status: 0 when every page agreed, 1 otherwise, 2 for bad usage.
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { basename, dirname, extname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { isDeepStrictEqual } from 'node:util';
import { chromiumArguments, findChromium, kContentTypes, serve } from '../../pagekit/test/headless-chromium.mjs';
import { formatRecord, parseLine } from '../../pagekit/pellucid-bridge-mock.js';
import { ensureDevTools } from '../../pagekit/tools/ensure-dev-tools.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const kitDir = join(here, '..', '..', 'pagekit');
// Each page, with the files it needs beside it: [from, to], `from` relative
// to this folder, or to LIBRARY_DIR/node_modules when it starts with "npm:";
// "bundle:NAME=GLOBAL" is the package NAME bundled by esbuild as a classic
// script that defines GLOBAL (for a library published only as modules).
const kKitScript = ['../../pagekit/pellucid-bridge.global.js', 'pellucid-bridge.global.js'];
const kDriver = ['libraries/drive.js', 'drive.js'];
export const kCases = [
  { page: 'probe/probe.html', files: [['probe/probe.js', 'probe.js'], ['probe/data.json', 'data.json'],
    ['probe/nest.html', 'nest.html']] },
  { page: 'libraries/preact.html', files: [kKitScript, kDriver, ['npm:preact/dist/preact.umd.js', 'lib/preact.umd.js'],
    ['npm:preact/hooks/dist/hooks.umd.js', 'lib/hooks.umd.js']] },
  { page: 'libraries/react.html', files: [kKitScript, kDriver,
    ['npm:react/umd/react.production.min.js', 'lib/react.production.min.js'],
    ['npm:react-dom/umd/react-dom.production.min.js', 'lib/react-dom.production.min.js']] },
  { page: 'libraries/vue.html', files: [kKitScript, kDriver, ['npm:vue/dist/vue.global.prod.js', 'lib/vue.global.prod.js']] },
  { page: 'libraries/alpine.html', files: [kKitScript, kDriver, ['npm:alpinejs/dist/cdn.min.js', 'lib/cdn.min.js']] },
  { page: 'libraries/lit.html', files: [kKitScript, kDriver, ['bundle:lit=Lit', 'lib/lit.js']] },
  { page: 'libraries/htmx.html', files: [kKitScript, kDriver, ['npm:htmx.org/dist/htmx.min.js', 'lib/htmx.min.js'],
    ['libraries/saved.html', 'saved.html']] },
  { page: 'libraries/jquery.html', files: [kKitScript, kDriver, ['npm:jquery/dist/jquery.min.js', 'lib/jquery.min.js']] },
  { page: 'libraries/stimulus.html', files: [kKitScript, kDriver,
    ['npm:@hotwired/stimulus/dist/stimulus.umd.js', 'lib/stimulus.umd.js']] },
];

// Installs the libraries pinned in libraries/package-lock.json under
// `root` (npm ci, no install scripts) unless the install there is current.
function ensureLibraries(root) {
  const lock = readFileSync(join(here, 'libraries', 'package-lock.json'), 'utf8');
  let installed = null;
  try {
    installed = readFileSync(join(root, 'package-lock.json'), 'utf8');
  } catch (ignored) {
    installed = null;
  }
  const pinned = JSON.parse(readFileSync(join(here, 'libraries', 'package.json'), 'utf8')).devDependencies;
  const versionOf = (name) => {
    try {
      return JSON.parse(readFileSync(join(root, 'node_modules', name, 'package.json'), 'utf8')).version;
    } catch (ignored) {
      return null;
    }
  };
  const current = () => installed === lock && Object.entries(pinned).every(([name, v]) => versionOf(name) === v);
  if (current()) return join(root, 'node_modules');
  mkdirSync(root, { recursive: true });
  copyFileSync(join(here, 'libraries', 'package.json'), join(root, 'package.json'));
  copyFileSync(join(here, 'libraries', 'package-lock.json'), join(root, 'package-lock.json'));
  process.stderr.write(`installing the libraries of the pages into ${root}\n`);
  execFileSync('npm', ['ci', '--ignore-scripts', '--no-audit', '--no-fund', '--loglevel=error'],
    { cwd: root, stdio: ['ignore', 2, 2] });
  installed = lock;
  if (!current()) throw new Error(`the pinned libraries are still missing under ${root} after npm ci`);
  return join(root, 'node_modules');
}

// The folder a case runs from: its page and files, copied (or bundled)
// into `workDir`.
async function prepareCase(testCase, nodeModules, esbuild, workDir) {
  const folder = join(workDir, basename(testCase.page, '.html'));
  mkdirSync(folder, { recursive: true });
  copyFileSync(join(here, testCase.page), join(folder, basename(testCase.page)));
  for (const [from, to] of testCase.files) {
    mkdirSync(dirname(join(folder, to)), { recursive: true });
    if (from.startsWith('bundle:')) {
      const [name, globalName] = from.slice(7).split('=');
      await esbuild.build({
        stdin: { contents: `export * from '${name}';\n`, resolveDir: nodeModules },
        nodePaths: [nodeModules],
        bundle: true,
        minify: true,
        format: 'iife',
        globalName,
        target: 'es2020',
        outfile: join(folder, to),
        logLevel: 'silent',
      });
      continue;
    }
    const source = from.startsWith('npm:') ? join(nodeModules, from.slice(4)) : join(here, from);
    copyFileSync(source, join(folder, to));
  }
  return join(folder, basename(testCase.page));
}
const kFocusMessage = 'ClientRenderer.FocusedNodeChanged';
const kDone = { name: 'cef_execute_command', args: [{ string: 'done' }] };

// The messages of a run, as records without the browser and frame.
const comparable = (records) => records
  .filter((r) => 'name' in r && r.name !== kFocusMessage)
  .map((r) => ({ frame: r.frame, name: r.name, args: r.args }));

function runInHost(host, page) {
  const run = spawnSync(host, ['--timeout', '120', page], { encoding: 'utf8', timeout: 180000 });
  if (run.error) return { problems: [`could not run ${host}: ${run.error.message}`], records: [] };
  const problems = [];
  const records = [];
  for (const line of run.stdout.split('\n').filter((l) => l.trim() !== '')) {
    let record;
    try {
      record = parseLine(line);
    } catch (ignored) {
      problems.push(`pellucid-host printed a line that is not JSON: ${line}`);
      continue;
    }
    if ('error' in record) problems.push(`pellucid-host reported a script error: ${record.error}`);
    if (!('exit' in record)) records.push(record);
  }
  if (run.status !== 0) problems.push(`pellucid-host exited with ${run.status ?? run.signal}: ${run.stderr.trim()}`);
  return { problems, records };
}

// Every file of `folder` (and below) as a route of the server.
function routesOf(folder) {
  const routes = new Map();
  const add = (dir) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) {
        add(path);
      } else {
        routes.set('/' + relative(folder, path).split('\\').join('/'),
          { type: kContentTypes[extname(name)] ?? 'application/octet-stream', body: readFileSync(path) });
      }
    }
  };
  add(folder);
  return routes;
}

async function runInChromium(browser, mockScript, page) {
  const server = await serve(routesOf(dirname(page)));
  const problems = [];
  const tab = await browser.newPage();
  try {
    tab.on('pageerror', (error) => problems.push(`Chromium: page error: ${error.message}`));
    await tab.evaluateOnNewDocument(mockScript);
    const url = `http://127.0.0.1:${server.address().port}/${basename(page)}`;
    await tab.goto(url, { waitUntil: 'load', timeout: 60000 });
    await tab.waitForFunction((done) => window.__pellucidMock.records.some((r) =>
      r.name === done.name && JSON.stringify(r.args) === JSON.stringify(done.args)), { timeout: 60000 }, kDone)
      .catch((error) => problems.push(`Chromium: the page did not send 'done': ${error.message}`));
    const records = await tab.evaluate(() => window.__pellucidMock.records);
    return { problems, records };
  } finally {
    await tab.close();
    server.close();
  }
}

export async function comparePages(host, nodeDir, libraryDir, cases) {
  const chromium = findChromium(process.env);
  if (chromium === null) {
    throw new Error('no chromium on PATH: install Debian\'s chromium (./run-tests linux_deps does) or set PELLUCID_CHROMIUM');
  }
  const nodeModules = ensureDevTools(nodeDir);
  const requireTool = createRequire(join(nodeModules, '..', 'package.json'));
  const esbuild = requireTool('esbuild');
  const { default: puppeteer } = await import(requireTool.resolve('puppeteer-core'));
  // The mock, installed on the page's window before its scripts run.
  const mockScript = (await esbuild.build({
    stdin: {
      contents: "import { installBridgeMock } from './pellucid-bridge-mock.js';\n" +
        'window.__pellucidMock = installBridgeMock(window);\n',
      resolveDir: kitDir,
    },
    bundle: true,
    format: 'iife',
    write: false,
    logLevel: 'silent',
  })).outputFiles[0].text;
  const workDir = mkdtempSync(join(tmpdir(), 'pellucid-oracle-'));
  const libraries = ensureLibraries(libraryDir);
  const pages = [];
  for (const testCase of cases) pages.push(await prepareCase(testCase, libraries, esbuild, workDir));
  const userDataDir = join(workDir, 'profile');
  mkdirSync(userDataDir);
  const browser = await puppeteer.launch({
    executablePath: chromium,
    ignoreDefaultArgs: true,
    args: chromiumArguments(userDataDir, process.getuid?.() === 0),
    pipe: true,
    timeout: 60000,
  });
  const results = [];
  try {
    for (const page of pages) {
      const hostRun = runInHost(host, page);
      const chromiumRun = await runInChromium(browser, mockScript, page);
      const problems = [...hostRun.problems, ...chromiumRun.problems];
      const hostLines = comparable(hostRun.records);
      const chromiumLines = comparable(chromiumRun.records);
      const count = Math.max(hostLines.length, chromiumLines.length);
      const show = (r) => (r === undefined ? '(nothing)' : formatRecord(r));
      for (let i = 0; i < count; i++) {
        if (!isDeepStrictEqual(hostLines[i], chromiumLines[i])) {
          problems.push(`line ${i + 1} differs:\n    pellucid-host: ${show(hostLines[i])}\n    Chromium:      ${show(chromiumLines[i])}`);
        }
      }
      if (hostLines.length === 0) problems.push('pellucid-host received nothing from the page');
      results.push({ page: relative(workDir, page), problems, lines: hostLines.length });
    }
  } finally {
    await browser.close();
    rmSync(workDir, { recursive: true, force: true });
  }
  return results;
}

async function main(argv) {
  if (argv.length < 3) {
    console.error('usage: node tests/chromium/compare-with-chromium.mjs HOST NODE_DIR LIBRARY_DIR [PAGE.html...]');
    return 2;
  }
  const [host, nodeDir, libraryDir, ...pages] = argv;
  const cases = pages.length === 0 ? kCases : pages.map((page) => {
    const found = kCases.find((c) => resolve(here, c.page) === resolve(page));
    if (!found) throw new Error(`${page} is not one of the cases`);
    return found;
  });
  const results = await comparePages(resolve(host), resolve(nodeDir), resolve(libraryDir), cases);
  let failed = 0;
  for (const { page, problems, lines } of results) {
    const name = page;
    if (problems.length === 0) {
      console.log(`ok: ${name}: pellucid-host and Chromium sent the same ${lines} messages`);
    } else {
      failed++;
      console.log(`FAILED: ${name}:\n  ${problems.join('\n  ')}`);
    }
  }
  console.log(`${results.length - failed} passed, ${failed} failed`);
  return failed === 0 ? 0 : 1;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  main(process.argv.slice(2)).then((code) => process.exit(code), (error) => {
    console.error(`compare-with-chromium: ${error.stack || error}`);
    process.exit(1);
  });
}
