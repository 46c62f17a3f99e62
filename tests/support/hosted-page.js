'use strict';
// Stands in for the client's call view: loads the meeting page, provides the host channel
// window.chrome.webview.postMessage before the page runs, collects the page's events in
// order and sends commands as the same script texts the client runs.

const DEFAULT_TIMEOUT = 30000;

class HostedPage {
  constructor(page) {
    this.page = page;
    this.texts = [];   // event texts exactly as posted
    this.events = [];  // the same, parsed
    this.console = []; // { type, text } of the page's console
    this.waiters = [];
  }

  static async open(context, url, { initScripts = [] } = {}) {
    const page = await context.newPage();
    const host = new HostedPage(page);
    await page.exposeBinding('__pvHostMessage', (_source, text) => host.receive(text));
    await page.addInitScript(() => {
      window.chrome = window.chrome || {};
      window.chrome.webview = { postMessage: (text) => window.__pvHostMessage(String(text)) };
    });
    for (const script of initScripts) await page.addInitScript(script);
    page.on('console', (m) => host.console.push({ type: m.type(), text: m.text() }));
    page.on('pageerror', (err) => host.console.push({ type: 'pageerror', text: String(err) }));
    await page.goto(url);
    return host;
  }

  receive(text) {
    this.texts.push(text);
    this.events.push(JSON.parse(text));
    this.waiters = this.waiters.filter((w) => !w.check());
  }

  // "PV.start(" + configuration + ");", as the call view runs it once the page has loaded;
  // like the call view, it does not wait for the start to complete.
  start(config) {
    return this.page.evaluate('PV.start(' + JSON.stringify(config) + '); undefined;');
  }

  // A guarded command text such as 'PV.setMic(false);'.
  run(command) {
    return this.page.evaluate('if (window.PV) ' + command);
  }

  // The call view's "call page" form: the one text argument spread from a JSON array.
  call(name, argument) {
    return this.run('PV.' + name + '(...' + JSON.stringify([argument]) + ');');
  }

  ofType(type) {
    return this.events.filter((e) => e.type === type);
  }

  last(type) {
    const list = this.ofType(type);
    return list[list.length - 1];
  }

  // The first event of the type at index `from` or later that satisfies `pred`.
  waitFor(type, pred = () => true, { from = 0, timeout = DEFAULT_TIMEOUT } = {}) {
    return new Promise((resolve, reject) => {
      const waiter = {
        check: () => {
          for (let i = from; i < this.events.length; i++) {
            const e = this.events[i];
            if (e.type === type && pred(e)) {
              clearTimeout(timer);
              resolve(e);
              return true;
            }
          }
          return false;
        },
      };
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== waiter);
        const seen = this.events.slice(from).map((e) => e.type).join(', ');
        reject(new Error(`no "${type}" event within ${timeout} ms; seen: ${seen}`));
      }, timeout);
      if (!waiter.check()) this.waiters.push(waiter);
    });
  }

  // Resolves once the page's own function returns something truthy.
  waitUntil(fn, arg, timeout = DEFAULT_TIMEOUT) {
    return this.page.waitForFunction(fn, arg, { timeout, polling: 100 });
  }

  close() {
    return this.page.close().catch(() => {});
  }
}

module.exports = { HostedPage };
