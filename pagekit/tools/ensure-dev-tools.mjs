// Makes sure the development tools pinned in package.json / package-lock.json
// (typescript, esbuild, puppeteer-core) are installed under
// BUILD_DIR/node_modules, never in the source tree, and prints the path of
// that node_modules folder.
//
//   node tools/ensure-dev-tools.mjs BUILD_DIR
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const kitDir = join(dirname(fileURLToPath(import.meta.url)), '..');

// { name: exact version } of every development tool.
export function pinnedDevTools() {
  return JSON.parse(readFileSync(join(kitDir, 'package.json'), 'utf8')).devDependencies;
}

function installedVersion(packageDir) {
  try {
    return JSON.parse(readFileSync(join(packageDir, 'package.json'), 'utf8')).version;
  } catch (ignored) {
    return null;
  }
}

function readOrNull(path) {
  try {
    return readFileSync(path, 'utf8');
  } catch (ignored) {
    return null;
  }
}

// The install is current when it was made from the kit's present lock and
// every pinned tool is there at its version.
function isCurrent(root) {
  if (readOrNull(join(root, 'package-lock.json')) !== readFileSync(join(kitDir, 'package-lock.json'), 'utf8')) {
    return false;
  }
  return Object.entries(pinnedDevTools())
    .every(([name, version]) => installedVersion(join(root, 'node_modules', name)) === version);
}

// Returns the node_modules folder under buildDir, installing the locked tools
// first when they are missing or others.
export function ensureDevTools(buildDir) {
  const root = resolve(buildDir);
  const nodeModules = join(root, 'node_modules');
  if (isCurrent(root)) return nodeModules;
  mkdirSync(root, { recursive: true });
  // The kit's own manifest and lock: `npm ci` installs exactly the locked
  // development tools there, and the kit has no runtime dependency. No
  // install script runs (puppeteer-core downloads no browser; the test uses
  // Debian's chromium).
  copyFileSync(join(kitDir, 'package.json'), join(root, 'package.json'));
  copyFileSync(join(kitDir, 'package-lock.json'), join(root, 'package-lock.json'));
  const npm = process.platform === 'win32' ? 'npm.cmd' : 'npm';
  const wanted = Object.entries(pinnedDevTools()).map(([name, version]) => `${name} ${version}`);
  process.stderr.write(`installing ${wanted.join(', ')} into ${root}\n`);
  execFileSync(npm, ['ci', '--ignore-scripts', '--no-audit', '--no-fund', '--loglevel=error'],
    { cwd: root, stdio: ['ignore', 2, 2] });
  if (!isCurrent(root)) {
    throw new Error(`the pinned tools (${wanted.join(', ')}) are still missing under ${root} after npm ci`);
  }
  return nodeModules;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  if (process.argv.length !== 3) {
    console.error('usage: node tools/ensure-dev-tools.mjs BUILD_DIR');
    process.exit(2);
  }
  if (!existsSync(join(kitDir, 'package-lock.json'))) {
    console.error('package-lock.json is missing beside package.json');
    process.exit(1);
  }
  try {
    console.log(ensureDevTools(process.argv[2]));
  } catch (error) {
    console.error(String(error.message || error));
    process.exit(1);
  }
}
