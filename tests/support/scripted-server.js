'use strict';
// A signalling server whose every message the test writes by hand: for protocol cases a
// real server cannot be made to produce.
const { WebSocketServer } = require('ws');

const DEFAULT_TIMEOUT = 30000;

function waitIn(list, waiters, pred, timeout, what) {
  return new Promise((resolve, reject) => {
    const hit = list.find(pred);
    if (hit) {
      resolve(hit);
      return;
    }
    const waiter = { pred, resolve, reject };
    waiter.timer = setTimeout(() => {
      waiters.splice(waiters.indexOf(waiter), 1);
      reject(new Error(`scripted server: no ${what} within ${timeout} ms`));
    }, timeout);
    waiters.push(waiter);
  });
}

function offer(list, waiters, item) {
  list.push(item);
  for (const w of waiters.slice()) {
    if (w.pred(item)) {
      clearTimeout(w.timer);
      waiters.splice(waiters.indexOf(w), 1);
      w.resolve(item);
    }
  }
}

class ScriptedClient {
  constructor(socket) {
    this.socket = socket;
    this.messages = [];
    this.waiters = [];
    this.closed = new Promise((resolve) => socket.once('close', resolve));
    socket.on('message', (data) => {
      let msg;
      try {
        msg = JSON.parse(String(data));
      } catch (err) {
        msg = { type: '(not json)', text: String(data) };
      }
      offer(this.messages, this.waiters, msg);
    });
  }

  next(type, pred = () => true, timeout = DEFAULT_TIMEOUT) {
    return waitIn(this.messages, this.waiters, (m) => m.type === type && pred(m), timeout, `"${type}" from the page`);
  }

  ofType(type) {
    return this.messages.filter((m) => m.type === type);
  }

  send(msg) {
    this.socket.send(JSON.stringify(msg));
  }

  sendRaw(text) {
    this.socket.send(text);
  }

  close() {
    this.socket.close();
  }
}

class ScriptedServer {
  constructor(wss) {
    this.wss = wss;
    this.clients = [];
    this.waiters = [];
    wss.on('connection', (socket) => offer(this.clients, this.waiters, new ScriptedClient(socket)));
  }

  static start() {
    return new Promise((resolve, reject) => {
      const wss = new WebSocketServer({ host: '127.0.0.1', port: 0, path: '/ws' });
      wss.once('error', reject);
      wss.once('listening', () => resolve(new ScriptedServer(wss)));
    });
  }

  get wsUrl() {
    return `ws://127.0.0.1:${this.wss.address().port}/ws`;
  }

  // The n-th connection (counted from 0 over the server's life).
  client(n, timeout = DEFAULT_TIMEOUT) {
    return waitIn(this.clients, this.waiters, (c) => this.clients.indexOf(c) === n, timeout, `connection #${n}`);
  }

  close() {
    for (const c of this.clients) c.socket.terminate();
    return new Promise((resolve) => this.wss.close(() => resolve()));
  }
}

// Relays every "signal" that `a` (member id `aId`) sends to `bId` on to `b`, as a server
// does; `filter(data)` may return a changed data object, or null to drop the signal.
function relaySignals(a, aId, b, bId, filter = (data) => data) {
  const forward = (msg) => {
    if (msg.type !== 'signal' || msg.to !== bId) return;
    const data = filter(msg.data);
    if (data) b.send({ type: 'signal', from: aId, data });
  };
  a.messages.forEach(forward);
  a.socket.on('message', (raw) => {
    try {
      forward(JSON.parse(String(raw)));
    } catch (err) {
      // not a message for the relay
    }
  });
}

module.exports = { ScriptedServer, ScriptedClient, relaySignals };
