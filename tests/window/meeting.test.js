'use strict';
// A real meet through the clients' windows: the reference server on loopback, fake camera
// and microphone, the real page. Needs a display (scripts/with-display).
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startServer } = require('../support/server.js');

const root = path.resolve(__dirname, '../..');
const build = process.env.PALAVERIUM_BUILD_DIR || path.join(root, 'build');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitFor(check, what, timeoutMs) {
  const until = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await sleep(200);
  }
}

// Starts a program with its own app-data folder and log; resolves with its exit code and output.
function run(program, name, work, env, timeoutMs) {
  const appData = path.join(work, name);
  fs.mkdirSync(appData, { recursive: true });
  const logFile = path.join(appData, 'client.log');
  const child = spawn(program, [], {
    env: {
      ...process.env,
      APPDATA: appData,
      PALAVERIUM_TEST_LOG: '1',
      PALAVERIUM_TEST_LOGFILE: logFile,
      PALAVERIUM_TEST_FAKE_MEDIA: '1',
      QTWEBENGINE_DISABLE_SANDBOX: '1',
      QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu',
      ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stdout.on('data', (chunk) => { output += chunk; });
  child.stderr.on('data', (chunk) => { output += chunk; });
  const done = new Promise((resolve) => {
    const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, output, log: () => (fs.existsSync(logFile) ? fs.readFileSync(logFile, 'utf8') : '') });
    });
  });
  return { child, done, log: () => (fs.existsSync(logFile) ? fs.readFileSync(logFile, 'utf8') : '') };
}

// The Qt Test summary and failures of a window driver, without the engine's chatter.
function testReport(output) {
  return output.split('\n').filter((l) => /^(PASS|FAIL|SKIP|QWARN|Totals|   Loc|   Actual|   Expected)/.test(l)).join('\n');
}

test('hall and guest meet through their windows', { timeout: 480000 }, async (t) => {
  const server = await startServer();
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'pv-window-meet-'));
  const sync = path.join(work, 'sync');
  fs.mkdirSync(sync);
  const env = { PALAVERIUM_TEST_SERVER: server.httpUrl, PV_E2E_SYNC_DIR: sync, PV_E2E_CODE: 'fenster-meet' };
  const drivers = [];
  t.after(async () => {
    for (const d of drivers) d.child.kill('SIGKILL');
    await server.stop();
    fs.rmSync(work, { recursive: true, force: true });
  });

  const hall = run(path.join(build, 'tests/window/tst_meetingwindow_admin'), 'hall', work, env, 420000);
  drivers.push(hall);
  // The guest first tries a code without a meet, then joins once the hall is in.
  const guest = run(path.join(build, 'tests/window/tst_meetingwindow_guest'), 'guest', work, env, 420000);
  drivers.push(guest);

  const [h, g] = await Promise.all([hall.done, guest.done]);
  assert.equal(g.code, 0, `guest window:\n${testReport(g.output)}`);
  assert.equal(h.code, 0, `hall window:\n${testReport(h.output)}`);
  assert.match(server.log(), /opened meet \S+ as admin/);
  assert.match(server.log(), /joined meet \S+ as display/);
  assert.match(server.log(), /joined meet \S+ as guest/);
});

test('the three executables meet unattended and close cleanly', { timeout: 300000 }, async (t) => {
  const server = await startServer();
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'pv-auto-meet-'));
  const clients = [];
  t.after(async () => {
    for (const c of clients) c.child.kill('SIGKILL');
    await server.stop();
    fs.rmSync(work, { recursive: true, force: true });
  });
  const common = { PALAVERIUM_TEST_SERVER: server.httpUrl, PALAVERIUM_TEST_CODE: 'auto-meet' };
  const client = (role, env) => {
    const c = run(path.join(build, 'bin', `palaverium-${role}`), role, work, { ...common, ...env }, 240000);
    clients.push(c);
    return c;
  };

  const hall = client('admin', { PALAVERIUM_TEST_PSEUDONYM: 'Saal Nord', PALAVERIUM_TEST_BEAMER: '1',
                                 PALAVERIUM_TEST_QUIT_AFTER: '75' });
  await waitFor(() => hall.log().includes('PVEVENT {"type":"joined"'), 'the hall to open the meet', 90000);
  const interpreter = client('interpreter', { PALAVERIUM_TEST_PSEUDONYM: 'Mira', PALAVERIUM_TEST_SLOWDOWN: '1',
                                              PALAVERIUM_TEST_QUIT_AFTER: '50' });
  const guest = client('guest', { PALAVERIUM_TEST_PSEUDONYM: 'Jan', PALAVERIUM_TEST_RAISE_HAND: '1',
                                  PALAVERIUM_TEST_REACT: '1', PALAVERIUM_TEST_NO_CAMERA: '1',
                                  PALAVERIUM_TEST_QUIT_AFTER: '50' });

  const results = await Promise.all([hall.done, interpreter.done, guest.done]);
  const [h, i, g] = results.map((r) => r.log());
  for (const [role, r] of [['admin', results[0]], ['interpreter', results[1]], ['guest', results[2]]])
    assert.equal(r.code, 0, `${role} exit\n${r.output.slice(-2000)}`);

  assert.match(h, /^PVEVENT \{"type":"joined","roomId":"\w+","created":true/m);
  // The presentation window opened on the join and its page joined as "display".
  assert.match(h, /^BEAMER PVEVENT \{"type":"joined","roomId":"\w+","created":false,"group":"display"/m);
  assert.match(h, /^BEAMER PVEVENT \{"type":"stats"/m, 'statistics are logged while logging is on');
  assert.match(g, /^PVEVENT \{"type":"joined","roomId":"\w+","created":false,"group":"guest"/m);
  assert.match(i, /^PVEVENT \{"type":"joined","roomId":"\w+","created":false,"group":"interpreter"/m);
  // The guest's window raised the hand on its join, and sent reactions from its statistics timer.
  assert.match(g, /^PVEVENT \{"type":"hand","raised":true\}/m);
  assert.match(h, /^PVEVENT \{"type":"reaction","kind":"heart"\}/m);
  // The interpreter's statistics timer sent "Zu schnell!".
  assert.match(i, /^PVEVENT \{"type":"slow-down-sent"\}/m);
  assert.match(h, /^PVEVENT \{"type":"slow-down","name":"Mira"\}/m);

  const tail = (log) => log.split('\r\n').filter((l) => /^(TESTQUIT|SHUTDOWN)/.test(l));
  assert.deepEqual(tail(h), ['TESTQUIT', 'SHUTDOWN closequery canclose=False', 'SHUTDOWN CloseBrowser created=True',
    'SHUTDOWN browser closed', 'SHUTDOWN CloseBrowser created=True', 'SHUTDOWN browser closed',
    'SHUTDOWN closequery canclose=True', 'SHUTDOWN Application.Run beendet', 'SHUTDOWN fertig']);
  for (const log of [g, i]) {
    assert.deepEqual(tail(log), ['TESTQUIT', 'SHUTDOWN closequery canclose=False',
      'SHUTDOWN CloseBrowser created=True', 'SHUTDOWN browser closed', 'SHUTDOWN closequery canclose=True',
      'SHUTDOWN Application.Run beendet', 'SHUTDOWN fertig']);
  }
});
