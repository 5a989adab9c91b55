// Chromium is the oracle of the simulated renderer's page environment: each
// page here runs in pellucid-host (the real executable behind the simulated
// browser process) and in headless Chromium with the page kit's mock of the
// bridge, and the messages the two send must agree line by line. Focus
// messages are left out: the mock makes none.
//
//   node tests/chromium/compare-with-chromium.mjs HOST NODE_DIR [PAGE.html...]
//
// HOST is the pellucid-host binary; NODE_DIR holds the page kit's pinned
// development tools (puppeteer-core, esbuild; installed there when missing).
// Without PAGEs, every case below. A page's folder is served to Chromium on
// 127.0.0.1, and only that folder; the page signals its end by sending
// cef_execute_command('done').
//
// Exit status: 0 when every page agreed, 1 otherwise, 2 for bad usage.
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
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
export const kCases = [
  join(here, 'probe', 'probe.html'),
];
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

export async function comparePages(host, nodeDir, pages) {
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
      results.push({ page, problems, lines: hostLines.length });
    }
  } finally {
    await browser.close();
    rmSync(workDir, { recursive: true, force: true });
  }
  return results;
}

async function main(argv) {
  if (argv.length < 2) {
    console.error('usage: node tests/chromium/compare-with-chromium.mjs HOST NODE_DIR [PAGE.html...]');
    return 2;
  }
  const [host, nodeDir, ...pages] = argv;
  const results = await comparePages(resolve(host), resolve(nodeDir),
    pages.length > 0 ? pages.map((p) => resolve(p)) : kCases);
  let failed = 0;
  for (const { page, problems, lines } of results) {
    const name = relative(here, page);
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
