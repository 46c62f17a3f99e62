'use strict';
// The meeting page in the client's own engine (Qt WebEngine), hosted by the real call view in
// palaverium-pagehost and driven like a HostedPage:
//
//   const hall = await EnginePage.open({ role: 'admin', env: { PULSE_SERVER: '...' } });
//   await hall.start(cfg); await hall.call('setFloor', id); await hall.waitFor('floor');
//   const n = await hall.evaluate(() => document.querySelectorAll('.tile').length);
//   await hall.close();
//
// open({ role, env, args, readyTimeout }): role 'admin' | 'guest' | 'interpreter' names the
// browser profile; env is added to this process's environment (e.g. PULSE_SERVER,
// QTWEBENGINE_CHROMIUM_FLAGS; without the latter anywhere, '--disable-gpu' is used);
// args go to the tool (e.g. ['--size', '1280x720']). Every page gets its own temporary
// APPDATA, removed by close(). Needs a display (scripts/with-display).
//
// Differences from HostedPage: there is no Playwright `page`; evaluate(fn, arg) runs
// fn(arg) in the page and resolves with its JSON value, but does not await promises (an
// async result must be stored in a global and polled with waitUntil); waitUntil resolves
// with the truthy value itself (not a handle); `console` stays empty.
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { HostedPage } = require('./hosted-page.js');

const REPO = path.resolve(__dirname, '..', '..');
const DEFAULT_TIMEOUT = 30000;
const QUIT_TIMEOUT = 15000;
const STDERR_KEEP = 64 * 1024;

function toolPath() {
  if (process.env.PALAVERIUM_PAGEHOST) return process.env.PALAVERIUM_PAGEHOST;
  const buildDir = path.resolve(REPO, process.env.PALAVERIUM_BUILD_DIR || 'build');
  return path.join(buildDir, 'tests', 'host', 'palaverium-pagehost');
}

// The text of fn applied to arg, or a string as it stands.
function expression(fn, arg) {
  return typeof fn === 'function' ? `(${fn})(${arg === undefined ? '' : JSON.stringify(arg)})` : String(fn);
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

class EnginePage extends HostedPage {
  constructor(child, appData) {
    super(null);
    this.child = child;
    this.appData = appData;
    this.stderr = '';
    this.nextId = 1;
    this.pending = new Map();  // eval id -> { resolve, reject, timer }
    this.lineWaiters = [];
    // A tool that never started reports only 'close'; one that did, 'exit' first. Its last
    // words on stderr may follow the exit, until its pipes close.
    const closed = new Promise((resolve) => child.once('close', (code, signal) => resolve({ code, signal })));
    const ended = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
    this.exited = Promise.race([ended, closed]);
    this.exited.then(async ({ code, signal }) => {
      await Promise.race([closed, new Promise((resolve) => setTimeout(resolve, 1000).unref())]);
      this.failAll(new Error(`palaverium-pagehost ended (${signal || code})`));
    });
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (chunk) => {
      this.stderr = (this.stderr + chunk).slice(-STDERR_KEEP);
    });
    readline.createInterface({ input: child.stdout }).on('line', (line) => this.onLine(line));
    child.stdin.on('error', () => {});  // a dead tool shows up as its exit
  }

  static async open({ role = 'admin', env = {}, args = [], readyTimeout = 60000 } = {}) {
    const appData = fs.mkdtempSync(path.join(os.tmpdir(), 'pv-engine-'));
    const childEnv = { ...process.env, QTWEBENGINE_DISABLE_SANDBOX: '1', ...env, APPDATA: appData };
    if (!childEnv.QTWEBENGINE_CHROMIUM_FLAGS) childEnv.QTWEBENGINE_CHROMIUM_FLAGS = '--disable-gpu';
    const child = spawn(toolPath(), ['--role', role, ...args], { env: childEnv, stdio: ['pipe', 'pipe', 'pipe'] });
    const host = new EnginePage(child, appData);
    child.once('error', (err) => host.failAll(err));
    try {
      await host.nextLine((line) => line === 'ready', readyTimeout);
    } catch (err) {
      await host.close();
      throw err;
    }
    return host;
  }

  onLine(line) {
    const space = line.indexOf(' ');
    const verb = space < 0 ? line : line.slice(0, space);
    const rest = space < 0 ? '' : line.slice(space + 1);
    if (verb === 'event') {
      this.receive(rest);
    } else if (verb === 'result') {
      const at = rest.indexOf(' ');
      const entry = this.pending.get(rest.slice(0, at));
      if (!entry) return;
      this.pending.delete(rest.slice(0, at));
      clearTimeout(entry.timer);
      const answer = JSON.parse(rest.slice(at + 1));
      if ('error' in answer) entry.reject(new Error(answer.error));
      else entry.resolve(answer.value);
    } else {
      this.lineWaiters = this.lineWaiters.filter((w) => !w(line));
    }
  }

  // The next protocol line that satisfies pred.
  nextLine(pred, timeout) {
    return new Promise((resolve, reject) => {
      const waiter = (line) => {
        if (!pred(line)) return false;
        clearTimeout(timer);
        resolve(line);
        return true;
      };
      const timer = setTimeout(() => {
        this.lineWaiters = this.lineWaiters.filter((w) => w !== waiter);
        reject(this.error(`no matching line within ${timeout} ms`));
      }, timeout);
      waiter.reject = (err) => {
        clearTimeout(timer);
        reject(err);
      };
      this.lineWaiters.push(waiter);
    });
  }

  failAll(err) {
    const error = this.error(err.message);
    for (const entry of this.pending.values()) {
      clearTimeout(entry.timer);
      entry.reject(error);
    }
    this.pending.clear();
    for (const waiter of this.lineWaiters) waiter.reject(error);
    this.lineWaiters = [];
  }

  error(message) {
    return new Error(`${message}; tool stderr:\n${this.stderr.slice(-4000)}`);
  }

  send(line) {
    if (this.child.exitCode !== null || this.child.signalCode !== null) throw this.error('palaverium-pagehost has ended');
    this.child.stdin.write(line + '\n');
  }

  // The call view's start: loads the page afresh and hands it the configuration once loaded.
  // Resolves when that has happened, so later commands reach the started page.
  async start(config, timeout = DEFAULT_TIMEOUT) {
    const loaded = this.nextLine((line) => line.startsWith('loaded '), timeout);
    this.send('start ' + JSON.stringify(config));
    if ((await loaded) !== 'loaded true') throw this.error('the page did not load');
  }

  // A guarded command text such as 'PV.setMic(false);'.
  async run(command) {
    this.send('run ' + JSON.stringify('if (window.PV) ' + command));
    await this.evaluate('true');  // the page has run it
  }

  // The call view's own "call page" encoding of the one text argument.
  async call(name, argument) {
    this.send(`call ${name} ${JSON.stringify(String(argument))}`);
    await this.evaluate('true');
  }

  // fn(arg) in the page (or a string expression); resolves with the JSON value. Promises are
  // not awaited: let fn store its async result in a global and poll it with waitUntil.
  evaluate(fn, arg, timeout = DEFAULT_TIMEOUT) {
    const id = String(this.nextId++);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(this.error(`no answer to evaluate within ${timeout} ms`));
      }, timeout);
      this.pending.set(id, { resolve, reject, timer });
      try {
        this.send(`eval ${id} ${JSON.stringify(expression(fn, arg))}`);
      } catch (err) {
        clearTimeout(timer);
        this.pending.delete(id);
        reject(err);
      }
    });
  }

  // Resolves with fn(arg) once it is truthy, polled every 100 ms; errors thrown by fn count
  // as not yet (the last one is reported on time-out).
  async waitUntil(fn, arg, timeout = DEFAULT_TIMEOUT) {
    const deadline = Date.now() + timeout;
    let last = 'never true';
    for (;;) {
      try {
        const value = await this.evaluate(fn, arg, Math.max(1000, deadline - Date.now()));
        if (value) return value;
      } catch (err) {
        if (this.child.exitCode !== null || this.child.signalCode !== null) throw err;
        last = err.message;
      }
      if (Date.now() >= deadline) throw this.error(`waitUntil timed out after ${timeout} ms (${last})`);
      await sleep(100);
    }
  }

  // Quits the tool, kills it if it does not end in time, and removes its profile folder.
  close() {
    if (!this.closing) {
      this.closing = (async () => {
        try {
          this.send('quit');
        } catch {}
        const kill = setTimeout(() => this.child.kill('SIGKILL'), QUIT_TIMEOUT);
        await this.exited;
        clearTimeout(kill);
        fs.rmSync(this.appData, { recursive: true, force: true });
      })();
    }
    return this.closing;
  }
}

module.exports = { EnginePage };
