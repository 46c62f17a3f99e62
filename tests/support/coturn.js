'use strict';
// Starts coturn on loopback for one test file, with time-limited credentials derived from a
// shared secret (use-auth-secret), as the signalling server hands them out.
//
//   const turn = await startCoturn();
//   turn.url -> turn:127.0.0.1:PORT?transport=udp   turn.secret   turn.log()
//   await turn.stop();
const { spawn } = require('node:child_process');
const crypto = require('node:crypto');
const dgram = require('node:dgram');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const TURNSERVER = process.env.PALAVERIUM_TURNSERVER || 'turnserver';

// A port free for both UDP and TCP on loopback.
async function freePort() {
  for (;;) {
    const port = await new Promise((resolve) => {
      const s = net.createServer().listen(0, '127.0.0.1', () => {
        const p = s.address().port;
        s.close(() => resolve(p));
      });
    });
    const udpFree = await new Promise((resolve) => {
      const u = dgram.createSocket('udp4');
      u.once('error', () => resolve(false));
      u.bind(port, '127.0.0.1', () => u.close(() => resolve(true)));
    });
    if (udpFree) return port;
  }
}

async function waitForTcp(port, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const ok = await new Promise((resolve) => {
      const s = net.connect(port, '127.0.0.1', () => { s.destroy(); resolve(true); });
      s.once('error', () => resolve(false));
    });
    if (ok) return;
    if (Date.now() > deadline) throw new Error('coturn did not start');
    await new Promise((r) => setTimeout(r, 100));
  }
}

async function startCoturn({ startTimeoutMs = 10000 } = {}) {
  const port = await freePort();
  const secret = crypto.randomBytes(16).toString('hex');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pv-coturn-'));
  const child = spawn(TURNSERVER, [
    '-n', '--listening-ip=127.0.0.1', '--relay-ip=127.0.0.1', `--listening-port=${port}`,
    '--min-port=49160', '--max-port=49400',
    '--use-auth-secret', `--static-auth-secret=${secret}`, '--realm=palaverium.test',
    '--allow-loopback-peers', '--no-cli', '--no-tls', '--no-dtls', '--fingerprint',
    `--userdb=${path.join(dir, 'turndb')}`, `--pidfile=${path.join(dir, 'turnserver.pid')}`,
    '--log-file=stdout', '--simple-log',
  ], { stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  child.stdout.on('data', (d) => { log += d; });
  child.stderr.on('data', (d) => { log += d; });
  // A missing turnserver reports 'error' and perhaps no 'exit'.
  const exited = new Promise((resolve) => {
    child.once('exit', resolve);
    child.once('error', (err) => { log += String(err); resolve(); });
  });
  let stopped = null;
  const stop = () => {
    if (!stopped) {
      if (child.exitCode === null && !child.signalCode) child.kill('SIGTERM');
      stopped = exited.finally(() => fs.rmSync(dir, { recursive: true, force: true }));
    }
    return stopped;
  };
  try {
    await waitForTcp(port, startTimeoutMs);
  } catch (err) {
    await stop();
    throw new Error(`${err.message}\n${log}`);
  }
  return { port, secret, url: `turn:127.0.0.1:${port}?transport=udp`, log: () => log, stop };
}

module.exports = { startCoturn };
