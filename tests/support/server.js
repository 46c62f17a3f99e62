'use strict';
// Starts the reference signalling server on 127.0.0.1 with a free port for one test file.
//
//   const srv = await startServer({ releases, releaseDir, stun, turn, turnSecret, iceServers,
//                                   openRoles, idleTimeout, extraArgs });
//   srv.wsUrl  -> ws://127.0.0.1:PORT/ws     srv.httpUrl -> http://127.0.0.1:PORT
//   await srv.stop();
//
// Only the hall (role "admin") opens a meet unless openRoles says otherwise; every other
// role joining a code without a meet gets "error".
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const REPO = path.resolve(__dirname, '..', '..');

function serverBinary() {
  if (process.env.PALAVERIUM_SERVER_BIN) return process.env.PALAVERIUM_SERVER_BIN;
  const buildDir = path.resolve(REPO, process.env.PALAVERIUM_BUILD_DIR || 'build');
  return path.join(buildDir, 'server', 'palaverium-server');
}

// options: releases [{clientOs, hash, url, size}], releaseDir, stun [urls], turn [urls],
// turnSecret (written to a private file), turnTtl, iceServers (passed on as given),
// openRoles [roles], maxMembers, maxFrameBytes, idleTimeout (s), rateLimit, rateBurst,
// extraArgs [command-line options], startTimeoutMs, log (true: echo the server's stderr).
async function startServer(options = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pv-server-'));
  const config = {};
  if (options.releases) config.releases = options.releases;
  if (options.releaseDir) config.releaseDir = options.releaseDir;
  if (options.stun) config.stun = [].concat(options.stun);
  if (options.turn) config.turn = [].concat(options.turn);
  if (options.turnSecret) {
    const secretFile = path.join(dir, 'turn-secret');
    fs.writeFileSync(secretFile, options.turnSecret, { mode: 0o600 });
    config.turnSecretFile = secretFile;
  }
  for (const key of ['turnTtl', 'iceServers', 'openRoles', 'maxMembers', 'maxFrameBytes', 'idleTimeout',
                     'rateLimit', 'rateBurst']) {
    if (options[key] !== undefined) config[key] = options[key];
  }
  const configFile = path.join(dir, 'config.json');
  fs.writeFileSync(configFile, JSON.stringify(config));

  const args = ['--config', configFile, '--address', '127.0.0.1', '--port', '0', ...(options.extraArgs || [])];
  const child = spawn(serverBinary(), args, { stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));

  const port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => fail(new Error('server did not start in time')), options.startTimeoutMs || 10000);
    function fail(error) {
      clearTimeout(timer);
      child.kill('SIGKILL');
      reject(new Error(`${error.message}\n${stderr}`));
    }
    child.once('error', fail);
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (chunk) => {
      stderr += chunk;
      if (options.log) process.stderr.write(chunk);
      const match = /listening on [^\s]+:(\d+)/.exec(stderr);
      if (match) {
        clearTimeout(timer);
        resolve(Number(match[1]));
      }
    });
    exited.then(({ code }) => fail(new Error(`server exited with ${code}`)));
  });
  if (stderr.length > 1 << 20) stderr = '';

  let stopped = null;
  return {
    port,
    httpUrl: `http://127.0.0.1:${port}`,
    wsUrl: `ws://127.0.0.1:${port}/ws`,
    process: child,
    // Everything the server has logged so far (one line per connection event).
    log: () => stderr,
    stop() {
      if (!stopped) {
        child.kill('SIGTERM');
        stopped = Promise.race([
          exited,
          new Promise((resolve) => setTimeout(resolve, 5000)).then(() => {
            child.kill('SIGKILL');
            return exited;
          }),
        ]).finally(() => fs.rmSync(dir, { recursive: true, force: true }));
      }
      return stopped;
    },
  };
}

module.exports = { startServer, serverBinary };
