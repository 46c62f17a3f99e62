'use strict';
// Serves the meeting page's folder over HTTP on loopback, as the client's own URL scheme does.
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const PAGE_DIR = path.resolve(__dirname, '..', '..', 'page');
const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8' };

// rewrite(name, text) may change a file on its way out (benchmarks reach inner functions so).
function startPageServer({ rewrite = null } = {}) {
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname.slice(1));
    const type = TYPES[path.extname(name)];
    // Only plain files directly inside the page folder are served.
    if (!type || name.includes('/') || name.includes('\\') || name.startsWith('.')) {
      res.writeHead(404).end();
      return;
    }
    fs.readFile(path.join(PAGE_DIR, name), 'utf8', (err, text) => {
      if (err) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, { 'Content-Type': type, 'Cache-Control': 'no-store' });
      res.end(rewrite ? rewrite(name, text) : text);
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({
        port,
        url: `http://127.0.0.1:${port}/call.html`,
        close: () => new Promise((done) => { server.closeAllConnections(); server.close(() => done()); }),
      });
    });
  });
}

module.exports = { startPageServer, PAGE_DIR };
