// pellucid-host played by the mock, for the comparison with the real one:
// runScenarioWithMock() runs a scenario document as pellucid-host runs it
// (each step until nothing is in flight, every frame's context a script
// global of its own in one renderer process), for the steps and rules that
// the comparison's scenarios use; any other step is an error, never skipped.
//
//   node test/mock-host.mjs PAGE.js            as run-page
//   node test/mock-host.mjs --scenario FILE    the scenario, against the mock
//
// Either prints the lines as pellucid-host would (without its exit line).
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';
import { installBridgeMock } from '../pellucid-bridge-mock.js';
import { runPageWithMock } from '../run-page.js';

function consoleText(args) {
  return args.map((arg) => {
    try {
      return String(arg);
    } catch (ignored) {
      return Object.prototype.toString.call(arg);
    }
  }).join(' ');
}

// A rule's answers as pellucid-host gives them.
function answersOf(rule) {
  if (typeof rule.success === 'string') return [{ success: rule.success }];
  if (Array.isArray(rule.success)) return rule.success.map((success) => ({ success }));
  if (rule.failure !== undefined) return [{ failure: rule.failure }];
  return rule.answers || [];
}

function matcherOf(rule) {
  if (typeof rule.request === 'string') return rule.request;
  if (typeof rule.prefix === 'string') return (request) => request.startsWith(rule.prefix);
  if (typeof rule.regex === 'string') return new RegExp(rule.regex, rule.flags || '');
  throw new Error('a rule needs "request", "prefix" or "regex": ' + JSON.stringify(rule));
}

// The first matching rule answers: all its answers for a persistent query
// (a failure ends it), the first for any other; none holds the query.
function handlerOf(rule) {
  const answers = answersOf(rule);
  return (request, query) => {
    for (const answer of answers) {
      if (answer.failure !== undefined) {
        query.failure(answer.failure.code, answer.failure.message);
        return;
      }
      query.success(answer.success);
      if (!query.persistent) return;
    }
  };
}

// Runs `scenario` (a parsed document; its `file`s are read from `directory`)
// against one mock. Resolves with the mock and its lines.
export async function runScenarioWithMock(scenario, directory) {
  let mock = null;
  const frames = new Map(); // "browser/name" -> { browser, name, parent, context, vmContext }
  const key = (browser, name) => `${browser === undefined ? 1 : browser}/${name}`;
  const frameOf = (step) => {
    const frame = frames.get(key(step.browser, step.frame));
    if (frame === undefined) throw new Error(`no frame ${JSON.stringify(step.frame)}: ${JSON.stringify(step)}`);
    return frame;
  };
  const release = (frame) => {
    if (frame.context === null) return;
    frame.context.release();
    frame.context = null;
    frame.vmContext = null;
  };
  const detach = (frame) => {
    // Child frames go with their parent, the innermost first.
    for (const child of [...frames.values()].filter((f) => f.parent === frame)) detach(child);
    release(frame);
    frames.delete(key(frame.browser, frame.name));
  };
  const open = (frame) => {
    const vmContext = vm.createContext({});
    const global = vm.runInContext('globalThis', vmContext);
    const options = { browser: frame.browser, frame: frame.name };
    if (mock === null) {
      mock = installBridgeMock(global, options);
      // pellucid-host: the first rule that matches; the mock: the handler added last.
      for (const rule of [...(scenario.rules || [])].reverse()) mock.onQuery(matcherOf(rule), handlerOf(rule));
      frame.context = mock;
    } else {
      frame.context = mock.addContext(global, options);
    }
    Object.defineProperty(global, 'window', { value: global, enumerable: true });
    const log = (...args) => frame.context.recordConsole(consoleText(args));
    global.console = { log, info: log, warn: log, error: log, debug: log };
    frame.vmContext = vmContext;
  };

  for (const step of scenario.steps) {
    const browser = step.browser === undefined ? 1 : step.browser;
    switch (step.do) {
      case 'create_browser':
        break;
      case 'create_frame':
        frames.set(key(browser, step.name), {
          browser,
          name: step.name,
          parent: step.parent === undefined ? null : frames.get(key(browser, step.parent)),
          context: null,
          vmContext: null,
        });
        break;
      case 'create_context': {
        const frame = frameOf(step);
        release(frame); // a new document replaces the old one
        open(frame);
        break;
      }
      case 'release_context':
        release(frameOf(step));
        break;
      case 'detach_frame':
        detach(frameOf(step));
        break;
      case 'run': {
        const frame = frameOf(step);
        const source = step.file !== undefined ? readFileSync(resolve(directory, step.file), 'utf8') : step.script;
        try {
          vm.runInContext(source, frame.vmContext, { filename: step.url || step.file || 'script' });
        } catch (error) {
          frame.context.recordError(error);
        }
        break;
      }
      default:
        throw new Error(`the mock cannot play the step ${JSON.stringify(step)}`);
    }
    // Each step runs until the renderer is idle; page errors are already lines.
    if (mock !== null) {
      for (;;) {
        try {
          await mock.settle();
          break;
        } catch (ignored) {
          // keep settling
        }
      }
    }
  }
  return { mock, lines: mock === null ? [] : mock.lines() };
}

async function main(args) {
  let lines;
  if (args.length === 2 && args[0] === '--scenario') {
    const scenario = JSON.parse(readFileSync(args[1], 'utf8'));
    ({ lines } = await runScenarioWithMock(scenario, dirname(resolve(args[1]))));
  } else if (args.length === 1) {
    ({ lines } = await runPageWithMock(readFileSync(args[0], 'utf8'), { filename: args[0] }));
  } else {
    console.error('usage: node test/mock-host.mjs PAGE.js | --scenario FILE');
    return 2;
  }
  for (const line of lines) console.log(line);
  return 0;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  main(process.argv.slice(2)).then((code) => { process.exitCode = code; }, (error) => {
    console.error(`mock-host: ${error.stack || error}`);
    process.exitCode = 1;
  });
}
