// A static server for the pages, on 127.0.0.1 only (a microphone needs a
// secure context, and http://127.0.0.1 and http://localhost are such):
//   node web/dev/serve.mjs [--port N] [--cors] [--header 'NAME: VALUE' ...] [PREFIX=FOLDER ...]
// serves each FOLDER under /PREFIX/; by default the folders pages need,
// at their places in the repository: /build-web/dist/, /web/demo/ and
// /scripts/demo/. Prints the address once listening; stops on SIGTERM or
// SIGINT. --cors lets pages of any origin use the files (as a CDN does);
// each --header is sent with every file (a Content-Security-Policy, say).
import { createReadStream, statSync } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.wav': 'audio/wav',
  '.json': 'application/json',
  '.css': 'text/css',
};

let port = 0;
const roots = new Map();
const headers = {};
const args = process.argv.slice(2);
for (let i = 0; i < args.length; ++i) {
  if (args[i] === '--port') {
    port = Number(args[++i]);
  } else if (args[i] === '--cors') {
    headers['Access-Control-Allow-Origin'] = '*';
  } else if (args[i] === '--header') {
    const [name, value] = args[++i].split(/:\s*(.*)/s);
    headers[name] = value;
  } else if (args[i].includes('=')) {
    const [prefix, folder] = args[i].split(/=(.*)/s);
    roots.set(prefix.replace(/^\/|\/$/g, ''), path.resolve(folder));
  } else {
    console.error(`serve.mjs: unknown argument '${args[i]}'`);
    process.exit(2);
  }
}
if (roots.size === 0) {
  roots.set('build-web/dist', path.join(top, 'build-web', 'dist'));
  roots.set('web/demo', path.join(top, 'web', 'demo'));
  roots.set('scripts/demo', path.join(top, 'scripts', 'demo'));
}

// The file a request names, or null when it names none under a root.
function fileOf(url) {
  const pathname = decodeURIComponent(new URL(url, 'http://127.0.0.1').pathname);
  for (const [prefix, folder] of roots) {
    const start = `/${prefix}/`;
    if (!pathname.startsWith(start)) continue;
    const file = path.resolve(folder, `.${pathname.slice(start.length - 1)}`);
    if (file !== folder && !file.startsWith(folder + path.sep)) return null;
    try {
      if (statSync(file).isFile()) return file;
    } catch {
      // answered below
    }
  }
  return null;
}

const server = createServer((request, response) => {
  const file = fileOf(request.url);
  if (!file || (request.method !== 'GET' && request.method !== 'HEAD')) {
    response.writeHead(404, { 'Content-Type': 'text/plain', ...headers }).end('not found\n');
    return;
  }
  response.writeHead(200, {
    'Content-Type': kTypes[path.extname(file)] ?? 'application/octet-stream',
    'Cache-Control': 'no-store',
    ...headers,
  });
  if (request.method === 'HEAD') response.end();
  else createReadStream(file).pipe(response);
});
server.listen(port, '127.0.0.1', () => {
  console.log(`http://127.0.0.1:${server.address().port}/`);
});
for (const signal of ['SIGTERM', 'SIGINT']) {
  process.on(signal, () => {
    server.close(() => process.exit(0));
    server.closeAllConnections();
  });
}
