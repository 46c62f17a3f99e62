#!/usr/bin/env node
'use strict';
// Cold start to "runtime ready": palaverium-admin against a bare Qt WebEngine program, both with
// a fresh profile each run, alternating, so that machine noise hits both alike.
// Usage: node bench/startup/run.js [runs]   (needs a display: scripts/with-display)
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const bin = path.join(process.env.PALAVERIUM_BUILD_DIR || 'build', 'bin');
const runs = Number(process.argv[2] || 7);

function timeToReady(program) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pv-bench-'));
  const env = {
    ...process.env,
    APPDATA: dir,
    BENCH_PROFILE_DIR: path.join(dir, 'profile'),
    QT_LOGGING_RULES: 'palaverium.runtime.debug=true',
    QTWEBENGINE_DISABLE_SANDBOX: '1',
    QTWEBENGINE_CHROMIUM_FLAGS: process.env.QTWEBENGINE_CHROMIUM_FLAGS || '--disable-gpu',
  };
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    const child = spawn(path.join(bin, program), [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    let text = '';
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error(`${program}: no ready line`)); }, 60000);
    child.stderr.on('data', (chunk) => {
      text += chunk;
      if (text.includes('runtime ready')) {
        const ms = Number(process.hrtime.bigint() - start) / 1e6;
        clearTimeout(timer);
        child.kill('SIGKILL');
        child.on('exit', () => { fs.rmSync(dir, { recursive: true, force: true }); resolve(ms); });
      }
    });
  });
}

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };

(async () => {
  await timeToReady('bench-bare-webengine');  // warms the disk cache for both
  const bare = [], admin = [];
  for (let i = 0; i < runs; i++) {
    bare.push(await timeToReady('bench-bare-webengine'));
    admin.push(await timeToReady('palaverium-admin'));
  }
  const b = median(bare), a = median(admin);
  console.log(`bare Qt WebEngine to about:blank loaded: median ${b.toFixed(0)} ms (${runs} runs)`);
  console.log(`palaverium-admin to runtime ready:       median ${a.toFixed(0)} ms (${runs} runs)`);
  console.log(`ratio ${(a / b).toFixed(2)} (goal: at most 1.3)`);
})().catch((e) => { console.error(e); process.exit(1); });
