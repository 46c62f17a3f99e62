#!/usr/bin/env node
'use strict';
// Start-up and join figures of the hall client against the bare Qt WebEngine program of
// bench/startup, measured in the same run, alternating, each with a fresh profile:
//   bare:   process start to about:blank loaded (the baseline)
//   window: process start to the main window shown
//   join:   the join action ("Beitreten", run by the automation) to the page's "joined" event,
//           against the reference server on loopback
// Usage: node bench/window/run.js [runs]   (needs a display: scripts/with-display;
// PALAVERIUM_BUILD_DIR names the build, default build)
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startServer } = require('../../tests/support/server.js');

const build = path.resolve(process.env.PALAVERIUM_BUILD_DIR || 'build');
const bin = path.join(build, 'bin');
const runs = Number(process.argv[2] || 7);
process.env.PALAVERIUM_SERVER_BIN ||= path.join(build, 'server', 'palaverium-server');

// Runs program until every mark has been printed on stderr; resolves with each mark's time in
// ms after the start.
function timeMarks(program, marks, extraEnv) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pv-bench-window-'));
  const env = {
    ...process.env,
    APPDATA: dir,
    BENCH_PROFILE_DIR: path.join(dir, 'profile'),
    QT_LOGGING_RULES: 'palaverium.window.debug=true;palaverium.runtime.debug=true',
    QTWEBENGINE_DISABLE_SANDBOX: '1',
    QTWEBENGINE_CHROMIUM_FLAGS: process.env.QTWEBENGINE_CHROMIUM_FLAGS || '--disable-gpu',
    ...extraEnv,
  };
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    const child = spawn(path.join(bin, program), [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    const seen = {};
    let text = '';
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error(`${program}: missing ${marks}`)); }, 90000);
    child.stderr.on('data', (chunk) => {
      const now = Number(process.hrtime.bigint() - start) / 1e6;
      text += chunk;
      for (const mark of marks) if (!(mark in seen) && text.includes(mark)) seen[mark] = now;
      if (marks.every((mark) => mark in seen)) {
        clearTimeout(timer);
        child.kill('SIGKILL');
        child.on('exit', () => { fs.rmSync(dir, { recursive: true, force: true }); resolve(seen); });
      }
    });
  });
}

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };

(async () => {
  const server = await startServer();
  try {
    const hall = (i) => timeMarks('palaverium-admin', ['window shown', 'meeting started', 'joined'], {
      PALAVERIUM_TEST_SERVER: server.httpUrl,
      PALAVERIUM_TEST_CODE: `bench-${process.pid}-${i}`,
      PALAVERIUM_TEST_PSEUDONYM: 'Saal Bench',
      PALAVERIUM_TEST_FAKE_MEDIA: '1',
    });
    await timeMarks('bench-bare-webengine', ['runtime ready']);  // warms the disk cache for both
    await hall('warm');
    const bare = [], shown = [], join = [];
    for (let i = 0; i < runs; i++) {
      bare.push((await timeMarks('bench-bare-webengine', ['runtime ready']))['runtime ready']);
      const marks = await hall(i);
      shown.push(marks['window shown']);
      join.push(marks['joined'] - marks['meeting started']);
    }
    const b = median(bare), s = median(shown), j = median(join);
    console.log(`bare Qt WebEngine, start to about:blank loaded: median ${b.toFixed(0)} ms (${runs} runs)`);
    console.log(`palaverium-admin, start to main window shown:   median ${s.toFixed(0)} ms, ratio ${(s / b).toFixed(2)}`);
    console.log(`palaverium-admin, join action to "joined":      median ${j.toFixed(0)} ms, ratio ${(j / b).toFixed(2)}`);
  } finally {
    await server.stop();
  }
})().catch((e) => { console.error(e); process.exit(1); });
