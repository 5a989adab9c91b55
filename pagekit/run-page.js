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
// the mock and its lines. A script that throws, and a promise of the page
// rejected with no handler, are recorded as error lines, as pellucid-host
// reports them, and the page goes on.
export async function runPageWithMock(source, options) {
  const settings = Object.assign({ filename: 'page.js', onQuery: [] }, options || {});
  const context = vm.createContext({});
  const global = vm.runInContext('globalThis', context);
  const mock = installBridgeMock(global, settings);
  // Node tells of the page's unhandled rejections process-wide, to every
  // listener (a test runner's too): while the page runs, the page's own
  // (its promises are its global's) come here alone, and anyone else's go
  // to the listeners there were, or are thrown as Node would throw them.
  const PagePromise = vm.runInContext('Promise', context);
  const others = process.listeners('unhandledRejection');
  let rejections = 0;
  const onRejection = (reason, promise) => {
    if (promise instanceof PagePromise) {
      mock.recordError(reason);
      rejections++;
    } else if (others.length > 0) {
      for (const listener of others) listener(reason, promise);
    } else {
      setImmediate(() => { throw reason; });
    }
  };
  process.removeAllListeners('unhandledRejection');
  process.on('unhandledRejection', onRejection);
  try {
    return await runInstalled(source, context, mock, settings, () => rejections);
  } finally {
    process.off('unhandledRejection', onRejection);
    for (const listener of others) process.on('unhandledRejection', listener);
  }
}

async function runInstalled(source, context, mock, settings, rejections) {
  const global = vm.runInContext('globalThis', context);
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
      // Node tells of unhandled rejections once the microtasks are done.
      await new Promise((resolve) => setImmediate(resolve));
      break;
    } catch (ignored) {
      // Already recorded as an error line; keep settling.
      pageErrors++;
    }
  }
  return { mock, lines: mock.lines(), pageErrors: pageErrors + rejections() };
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
