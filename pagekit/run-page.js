#!/usr/bin/env node
// Runs page scripts the way pellucid-host runs them, but against the mock and
// under Node: each file as a classic script in a fresh script global of its
// own (JavaScript's built-ins, `window` as the global itself, a console, the
// bridge; no DOM, no timers, no modules), then waits until no query or answer
// is in flight.
//
//   import { runPageWithMock } from 'pellucid-bridge/run-page';
//   const { lines } = await runPageWithMock(source, { onQuery: [['settings.get', () => '{}']] });
//
//   run-page PAGE.js            (the package's bin; or node run-page.js PAGE.js)
//                               prints the lines as pellucid-host would; exit
//                               status 1 when the page had an error, 2 for
//                               bad usage or an unreadable file
import { readFileSync, realpathSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';
import { installBridgeMock } from './pellucid-bridge-mock.js';

function consoleText(args) {
  return args.map((arg) => {
    try {
      return String(arg);
    } catch (ignored) {
      return Object.prototype.toString.call(arg);
    }
  }).join(' ');
}

// Runs `source` (a classic script) in a new script global with the mock
// installed; `options` are the mock's (browser, frame, processId, ...) plus
// `onQuery`, a list of [matcher, handler] pairs, and `filename`. Resolves with
// the mock and its lines. A script that throws is recorded as an error line,
// as pellucid-host reports it.
export async function runPageWithMock(source, options) {
  const settings = Object.assign({ filename: 'page.js', onQuery: [] }, options || {});
  const context = vm.createContext({});
  const global = vm.runInContext('globalThis', context);
  const mock = installBridgeMock(global, settings);
  for (const [matcher, handler] of settings.onQuery) mock.onQuery(matcher, handler);
  Object.defineProperty(global, 'window', { value: global, enumerable: true });
  const log = (...args) => mock.recordConsole(consoleText(args));
  global.console = { log, info: log, warn: log, error: log, debug: log };
  try {
    vm.runInContext(source, context, { filename: settings.filename });
  } catch (error) {
    mock.recordError(error);
  }
  let pageErrors = 0;
  for (;;) {
    try {
      await mock.settle();
      break;
    } catch (ignored) {
      // Already recorded as an error line; keep settling.
      pageErrors++;
    }
  }
  return { mock, lines: mock.lines(), pageErrors };
}

const kUsage = 'usage: run-page PAGE.js';

async function main(args) {
  if (args.length === 1 && (args[0] === '-h' || args[0] === '--help')) {
    console.log(kUsage);
    return 0;
  }
  if (args.length !== 1) {
    console.error(kUsage);
    return 2;
  }
  let source;
  try {
    source = readFileSync(args[0], 'utf8');
  } catch (error) {
    console.error(`run-page: cannot read ${args[0]}: ${error.message}`);
    return 2;
  }
  const { lines } = await runPageWithMock(source, { filename: args[0] });
  for (const line of lines) console.log(line);
  return lines.some((line) => line.includes('"error":')) ? 1 : 0;
}

// Run as a program, directly or through the bin link that npm makes (a
// symbolic link, hence the comparison of real paths). No top-level await:
// that keeps the module loadable with require().
function isMain() {
  try {
    return process.argv[1] !== undefined &&
      realpathSync(process.argv[1]) === realpathSync(fileURLToPath(import.meta.url));
  } catch (ignored) {
    return false;
  }
}

if (isMain()) {
  main(process.argv.slice(2)).then((code) => { process.exitCode = code; }, (error) => {
    console.error(`run-page: ${error.stack || error}`);
    process.exitCode = 1;
  });
}
