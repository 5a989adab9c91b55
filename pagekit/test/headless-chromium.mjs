// Headless Chromium for the tests that compare with it: where it is, the
// flags it runs with, and a server of fixed routes on the loopback address.
import { accessSync, constants } from 'node:fs';
import { createServer } from 'node:http';
import { delimiter, isAbsolute, join, resolve } from 'node:path';

// Only these flags: no first-run, sync, update or other background traffic,
// a profile of its own, and the sandbox off only where Chromium refuses to
// start with it (as root).
export function chromiumArguments(userDataDir, isRoot) {
  return [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${userDataDir}`,
    ...(isRoot ? ['--no-sandbox'] : []),
    'about:blank',
  ];
}

// PELLUCID_CHROMIUM (a path, or a name looked up on PATH), else chromium or
// chromium-browser on PATH; null when none is executable.
export function findChromium(env) {
  const executable = (path) => {
    try {
      accessSync(path, constants.X_OK);
      return true;
    } catch (ignored) {
      return false;
    }
  };
  const onPath = (name) => {
    if (isAbsolute(name) || name.includes('/')) return executable(name) ? resolve(name) : null;
    for (const dir of (env.PATH || '').split(delimiter)) {
      if (dir !== '' && executable(join(dir, name))) return join(dir, name);
    }
    return null;
  };
  if (env.PELLUCID_CHROMIUM) return onPath(env.PELLUCID_CHROMIUM);
  return onPath('chromium') || onPath('chromium-browser');
}

export const kContentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.json': 'application/json',
  '.css': 'text/css',
};

// A server on 127.0.0.1 that answers only the paths in `routes`
// (path -> { type, body }), so no request can reach another file.
export function serve(routes) {
  const server = createServer((request, response) => {
    const route = routes.get(new URL(request.url, 'http://localhost').pathname);
    if (request.method !== 'GET' || route === undefined) {
      response.writeHead(404, { 'content-type': 'text/plain' }).end('not found');
      return;
    }
    response.writeHead(200, { 'content-type': route.type, 'cache-control': 'no-store' }).end(route.body);
  });
  return new Promise((resolveServer, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolveServer(server));
  });
}

