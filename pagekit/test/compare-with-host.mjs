// Runs the example pages and the router scenario through pellucid-host (the
// real executable behind a simulated browser process) and through the mock,
// and compares what the host received, line for line, so that the mock cannot
// drift from the real bridge and CEF's router.
//
//   node test/compare-with-host.mjs HOST [BUILD_DIR]
//
// HOST is the pellucid-host binary. BUILD_DIR holds the TypeScript compiler
// (installed there when missing; default: $PAGEKIT_NODE_DIR, else
// build/linux/pagekit-node). Each page is a TypeScript classic script; it is
// compiled and put after the plain script form of the kit in one file, since
// the host runs every page file as a classic script. A scenario's `file`s are
// such pages too; the mock plays the scenario with test/mock-host.mjs.
//
// Exit status: 0 when every case matched, 1 on a difference or a failed run,
// 2 for bad usage, 77 (skipped) when HOST does not exist.
import { spawnSync } from 'node:child_process';
import { accessSync, constants, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { isDeepStrictEqual } from 'node:util';
import { formatRecord, parseLine } from '../pellucid-bridge-mock.js';
import { runPageWithMock } from '../run-page.js';
import { ensureDevTools } from '../tools/ensure-dev-tools.mjs';
import { runScenarioWithMock } from './mock-host.mjs';

const kitDir = join(dirname(fileURLToPath(import.meta.url)), '..');
// Pages, run as pellucid-host PAGE.js, and scenarios (.json), run as
// pellucid-host --scenario FILE. The router scenario has two frames whose
// child queries first, and the order of callbacks and promise jobs.
const kCases = [
  join(kitDir, 'examples', 'page.ts'),
  join(kitDir, 'test', 'probe-page.ts'),
  join(kitDir, 'test', 'router-scenario.json'),
];
const kSkipped = 77;
const kInt32Max = 2147483647;

// The kit's plain script followed by the compiled page: one classic script.
export function buildPageScript(pagePath, typescriptDir) {
  const ts = createRequire(join(resolve(typescriptDir), 'package.json'))(resolve(typescriptDir));
  const { outputText, diagnostics } = ts.transpileModule(readFileSync(pagePath, 'utf8'), {
    fileName: basename(pagePath),
    reportDiagnostics: true,
    compilerOptions: {
      target: ts.ScriptTarget.ES2020,
      module: ts.ModuleKind.None,
      moduleDetection: ts.ModuleDetectionKind.Legacy,
    },
  });
  if (diagnostics.length > 0) {
    throw new Error(`${pagePath}: ${ts.flattenDiagnosticMessageText(diagnostics[0].messageText, '\n')}`);
  }
  if (/^\s*(import|export)\b/m.test(outputText)) {
    throw new Error(`${pagePath} compiled to a module; the host runs classic scripts only`);
  }
  return readFileSync(join(kitDir, 'pellucid-bridge.global.js'), 'utf8') + '\n' + outputText;
}

// The figures that differ from run to run (the renderer's process id and its
// memory in use) are checked for their type and range, then masked.
function comparable(record) {
  if (!('name' in record)) return record;
  const args = record.args.slice();
  const isInt = (entry) => entry !== undefined && Object.keys(entry)[0] === 'int';
  if (record.name === 'cef_prepare_renderer' && args.length === 1 && isInt(args[0])) {
    args[0] = { int: 'a process id' };
  }
  if (record.name === 'cef_notify_on_property_change' && args.length === 2 &&
      isDeepStrictEqual(args[0], { string: 'virtual_memory_check' }) && isInt(args[1]) &&
      args[1].int >= 0 && args[1].int <= kInt32Max) {
    args[1] = { int: 'bytes in use' };
  }
  return { ...record, args };
}

function describe(record) {
  return record === undefined ? '(nothing)' : formatRecord(record);
}

// Writes what pellucid-host runs for `casePath` into `workDir`: a page's
// script, or a scenario with its pages compiled (their `file`s renamed to
// .js). Returns the host's arguments and a function that runs the same
// against the mock.
function prepareCase(casePath, typescriptDir, workDir) {
  if (casePath.endsWith('.json')) {
    const scenario = JSON.parse(readFileSync(casePath, 'utf8'));
    for (const step of scenario.steps) {
      if (step.file === undefined) continue;
      const script = buildPageScript(join(dirname(casePath), step.file), typescriptDir);
      step.file = basename(step.file).replace(/\.ts$/, '.js');
      writeFileSync(join(workDir, step.file), script);
    }
    const scenarioFile = join(workDir, basename(casePath));
    writeFileSync(scenarioFile, JSON.stringify(scenario));
    return { hostArgs: ['--scenario', scenarioFile], runMock: () => runScenarioWithMock(scenario, workDir) };
  }
  const script = buildPageScript(casePath, typescriptDir);
  const pageFile = join(workDir, basename(casePath).replace(/\.ts$/, '.js'));
  writeFileSync(pageFile, script);
  return { hostArgs: [pageFile], runMock: () => runPageWithMock(script, { filename: pageFile }) };
}

// Returns the list of problems found for one case; empty when both agree.
export async function comparePage(host, casePath, typescriptDir) {
  const workDir = mkdtempSync(join(tmpdir(), 'pagekit-compare-'));
  const problems = [];
  try {
    const { hostArgs, runMock } = prepareCase(casePath, typescriptDir, workDir);
    const run = spawnSync(host, hostArgs, { cwd: dirname(host), encoding: 'utf8', timeout: 120000 });
    if (run.error) return [`could not run ${host}: ${run.error.message}`];
    const hostRecords = [];
    for (const line of run.stdout.split('\n').filter((l) => l.trim() !== '')) {
      let record;
      try {
        record = parseLine(line);
      } catch (error) {
        problems.push(`pellucid-host printed a line that is not JSON: ${line}`);
        continue;
      }
      if (!('exit' in record)) hostRecords.push(record);
    }
    // An error line right after the console line "Uncaught " + its text is
    // how the host reports a member getter that threw inside a bridge
    // call's lookup; the page goes on, and the host exits with 1. Any other
    // error line is a script error of the page.
    const lookupReport = (records, i) =>
      i > 0 && records[i - 1].console === 'Uncaught ' + records[i].error;
    const hasErrors = hostRecords.some((r) => 'error' in r);
    if (run.status !== 0 && !(run.status === 1 && hasErrors)) {
      problems.push(`pellucid-host exited with ${run.status === null ? run.signal : run.status}: ${run.stderr.trim()}`);
    }
    const { mock } = await runMock();
    const mockRecords = mock === null ? [] : mock.records;
    for (const [who, records] of [['pellucid-host', hostRecords], ['the mock', mockRecords]]) {
      records.forEach((record, i) => {
        if ('error' in record && !lookupReport(records, i)) problems.push(`${who} reported a script error: ${record.error}`);
      });
    }
    // Messages, console lines and the errors of lookups are compared; other
    // kinds of output of the host (if any) have no counterpart in the mock.
    const compared = (r) => 'name' in r || 'console' in r || 'error' in r;
    const others = hostRecords.filter((r) => !compared(r) && !('error' in r));
    if (others.length > 0) console.log(`note: ${basename(casePath)}: ${others.length} other host line(s) not compared`);
    const hostLines = hostRecords.filter(compared).map(comparable);
    const mockLines = mockRecords.filter(compared).map(comparable);
    const count = Math.max(hostLines.length, mockLines.length);
    for (let i = 0; i < count; i++) {
      if (!isDeepStrictEqual(hostLines[i], mockLines[i])) {
        problems.push(`line ${i + 1} differs:\n    host: ${describe(hostLines[i])}\n    mock: ${describe(mockLines[i])}`);
      }
    }
    if (hostLines.length === 0) problems.push('pellucid-host received nothing from the page');
    return problems.length === 0 ? [] : problems;
  } finally {
    rmSync(workDir, { recursive: true, force: true });
  }
}

async function main(argv) {
  if (argv.length < 1 || argv.length > 2) {
    console.error('usage: node test/compare-with-host.mjs HOST [BUILD_DIR]');
    return 2;
  }
  const host = resolve(argv[0]);
  if (!existsSync(host)) {
    console.log(`SKIPPED: compare-with-host: ${host} does not exist (build pellucid-host first); nothing was compared`);
    return kSkipped;
  }
  try {
    accessSync(host, constants.X_OK);
  } catch (ignored) {
    console.error(`compare-with-host: ${host} is not executable`);
    return 1;
  }
  const buildDir = argv[1] || process.env.PAGEKIT_NODE_DIR || join(kitDir, '..', 'build', 'linux', 'pagekit-node');
  const typescriptDir = join(ensureDevTools(buildDir), 'typescript');
  let failed = 0;
  for (const casePath of kCases) {
    const problems = await comparePage(host, casePath, typescriptDir);
    if (problems.length === 0) {
      console.log(`ok: ${basename(casePath)}: pellucid-host and the mock received the same lines`);
    } else {
      failed++;
      console.log(`FAILED: ${basename(casePath)}:\n  ${problems.join('\n  ')}`);
    }
  }
  console.log(`${kCases.length - failed} passed, ${failed} failed`);
  return failed === 0 ? 0 : 1;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  main(process.argv.slice(2)).then((code) => process.exit(code), (error) => {
    console.error(`compare-with-host: ${error.stack || error}`);
    process.exit(1);
  });
}
