'use strict';
// Unattended runs of the three executables: start-up files, environment and the shutdown log.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '../..');
const bin = path.join(process.env.PALAVERIUM_BUILD_DIR || path.join(root, 'build'), 'bin');

function runClient(role, appData, { quitAfter = 2, whileRunning } = {}) {
  const logFile = path.join(appData, 'run.log');
  const env = {
    ...process.env,
    APPDATA: appData,
    PALAVERIUM_TEST_LOG: '1',
    PALAVERIUM_TEST_LOGFILE: logFile,
    PALAVERIUM_TEST_CODE: 'startup-check',
    PALAVERIUM_TEST_QUIT_AFTER: String(quitAfter),
    // Nothing listens here: a join that starts ends with a connection error, which is fine.
    PALAVERIUM_TEST_SERVER: 'http://127.0.0.1:9',
    PALAVERIUM_TEST_FAKE_MEDIA: '1',
    QTWEBENGINE_DISABLE_SANDBOX: '1',
    QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu',
  };
  return new Promise((resolve, reject) => {
    const child = spawn(path.join(bin, `palaverium-${role}`), [], { env, stdio: 'ignore' });
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error(`${role} did not quit`)); }, 60000);
    let exited = false;
    // Polls until the observer sees something or the client is gone: start-up speed varies.
    const observe = async () => {
      for (;;) {
        await new Promise((r) => setTimeout(r, 300));
        const seen = exited ? [] : whileRunning(child.pid);
        if (exited || seen.length > 0) return seen;
      }
    };
    const during = whileRunning ? observe() : Promise.resolve();
    child.on('exit', async (code) => {
      exited = true;
      clearTimeout(timer);
      const observed = await during;
      const log = fs.existsSync(logFile) ? fs.readFileSync(logFile, 'utf8') : '';
      resolve({ code, log, observed });
    });
  });
}

function childEnvironments(pid) {
  let children = [];
  try {
    children = execFileSync('pgrep', ['-P', String(pid)], { encoding: 'utf8' }).trim().split('\n');
  } catch { return []; }
  return children.filter(Boolean).map((child) => {
    try { return fs.readFileSync(`/proc/${child}/environ`, 'utf8').split('\0'); } catch { return []; }
  }).filter((env) => env.length > 1);
}

const SHUTDOWN = /^SHUTDOWN closequery canclose=False\r\nSHUTDOWN CloseBrowser created=(True|False)\r\nSHUTDOWN browser closed\r\nSHUTDOWN closequery canclose=True\r\nSHUTDOWN Application\.Run beendet\r\nSHUTDOWN fertig\r\n$/;

test('each role starts, writes its files, exports its role and shuts down in order', async () => {
  for (const role of ['guest', 'interpreter', 'admin']) {
    const appData = fs.mkdtempSync(path.join(os.tmpdir(), `pv-start-${role}-`));
    const { code, log, observed } = await runClient(role, appData, { quitAfter: 6, whileRunning: childEnvironments });
    assert.equal(code, 0, role);
    const lines = log.split('\r\n').filter((l) => /^(TESTQUIT|SHUTDOWN)/.test(l));
    assert.equal(lines[0], 'TESTQUIT', role);
    assert.match(lines.slice(1).join('\r\n') + '\r\n', SHUTDOWN, role);
    assert.ok(log.endsWith('SHUTDOWN fertig\r\n'), role);

    const folder = path.join(appData, 'Palaverium');
    for (const file of ['call.html', 'call.js']) {
      assert.deepEqual(fs.readFileSync(path.join(folder, 'web', file)), fs.readFileSync(path.join(root, 'page', file)));
    }
    assert.ok(fs.statSync(path.join(folder, `wv2-${role}`)).isDirectory(), role);
    assert.ok(fs.existsSync(path.join(folder, `settings-${role}.ini`)), role);
    assert.ok(observed.length > 0, `${role}: browser processes seen`);
    for (const env of observed) assert.ok(env.includes(`PALAVERIUM_ROLE=${role}`), role);
    fs.rmSync(appData, { recursive: true, force: true });
  }
});

test('page files are rewritten only when they differ', async () => {
  const appData = fs.mkdtempSync(path.join(os.tmpdir(), 'pv-pagefiles-'));
  const web = path.join(appData, 'Palaverium', 'web');
  await runClient('admin', appData, { quitAfter: 0 });
  const html = path.join(web, 'call.html');
  const js = path.join(web, 'call.js');
  const old = Math.floor(Date.now() / 1000) - 3600;  // whole seconds: exact on every file system
  const mtime = (file) => Math.round(fs.statSync(file).mtimeMs / 1000);
  fs.utimesSync(html, old, old);
  fs.utimesSync(js, old, old);
  fs.appendFileSync(js, '\n// edited by hand\n');
  fs.utimesSync(js, old, old);

  await runClient('admin', appData, { quitAfter: 0 });
  assert.equal(mtime(html), old, 'unchanged file kept');
  assert.notEqual(mtime(js), old, 'edited file replaced');
  assert.deepEqual(fs.readFileSync(js), fs.readFileSync(path.join(root, 'page', 'call.js')));
  fs.rmSync(appData, { recursive: true, force: true });
});
