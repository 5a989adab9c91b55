// Makes sure the TypeScript compiler pinned in package.json / package-lock.json
// is installed under BUILD_DIR/node_modules (never in the source tree), and
// prints the path of its package directory.
//
//   node tools/ensure-typescript.mjs BUILD_DIR
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const kitDir = join(dirname(fileURLToPath(import.meta.url)), '..');

export function pinnedTypescriptVersion() {
  return JSON.parse(readFileSync(join(kitDir, 'package.json'), 'utf8')).devDependencies.typescript;
}

function installedVersion(packageDir) {
  try {
    return JSON.parse(readFileSync(join(packageDir, 'package.json'), 'utf8')).version;
  } catch (ignored) {
    return null;
  }
}

// Returns the typescript package directory under buildDir, installing the
// pinned version first when it is missing or another one.
export function ensureTypescript(buildDir) {
  const root = resolve(buildDir);
  const packageDir = join(root, 'node_modules', 'typescript');
  const wanted = pinnedTypescriptVersion();
  if (installedVersion(packageDir) === wanted) return packageDir;
  mkdirSync(root, { recursive: true });
  // The kit's own manifest and lock: `npm ci` installs exactly the locked
  // development tools there, and the kit has no runtime dependency.
  copyFileSync(join(kitDir, 'package.json'), join(root, 'package.json'));
  copyFileSync(join(kitDir, 'package-lock.json'), join(root, 'package-lock.json'));
  const npm = process.platform === 'win32' ? 'npm.cmd' : 'npm';
  process.stderr.write(`installing typescript ${wanted} into ${root}\n`);
  execFileSync(npm, ['ci', '--ignore-scripts', '--no-audit', '--no-fund', '--loglevel=error'],
    { cwd: root, stdio: ['ignore', 2, 2] });
  if (installedVersion(packageDir) !== wanted) {
    throw new Error(`typescript ${wanted} is still missing under ${root} after npm ci`);
  }
  return packageDir;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  if (process.argv.length !== 3) {
    console.error('usage: node tools/ensure-typescript.mjs BUILD_DIR');
    process.exit(2);
  }
  if (!existsSync(join(kitDir, 'package-lock.json'))) {
    console.error('package-lock.json is missing beside package.json');
    process.exit(1);
  }
  try {
    console.log(ensureTypescript(process.argv[2]));
  } catch (error) {
    console.error(String(error.message || error));
    process.exit(1);
  }
}
