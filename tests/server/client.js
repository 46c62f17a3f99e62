'use strict';
// A scripted signalling client for protocol tests: messages are read strictly in arrival order.
const assert = require('node:assert/strict');
const WebSocket = require('ws');

const WAIT_MS = 5000;

class Client {
  constructor(ws) {
    this.ws = ws;
    this.inbox = [];
    this.waiter = null;
    this.closed = new Promise((resolve) => {
      ws.once('close', (code, reason) => {
        this.isClosed = true;
        resolve({ code, reason: reason.toString() });
        this.wake();
      });
    });
    ws.on('error', () => {});
    ws.on('message', (data) => {
      this.inbox.push(JSON.parse(data.toString()));
      this.wake();
    });
  }

  static open(url, options = {}) {
    return new Promise((resolve, reject) => {
      const ws = new WebSocket(url, options);
      const client = new Client(ws);
      ws.once('open', () => resolve(client));
      ws.once('error', reject);
    });
  }

  wake() {
    if (this.waiter) {
      const w = this.waiter;
      this.waiter = null;
      w();
    }
  }

  send(message) {
    this.ws.send(typeof message === 'string' || Buffer.isBuffer(message) ? message : JSON.stringify(message));
  }

  // The next message, whatever its type.
  async next(timeoutMs = WAIT_MS) {
    const deadline = Date.now() + timeoutMs;
    while (this.inbox.length === 0) {
      if (this.isClosed) throw new Error('connection closed while waiting for a message');
      const left = deadline - Date.now();
      if (left <= 0) throw new Error('no message within ' + timeoutMs + ' ms');
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, left);
        this.waiter = () => { clearTimeout(timer); resolve(); };
      });
    }
    return this.inbox.shift();
  }

  // The next message, which must be of this type.
  async expect(type, timeoutMs) {
    const message = await this.next(timeoutMs);
    assert.equal(message.type, type, `expected "${type}", got ${JSON.stringify(message)}`);
    return message;
  }

  // Round trip through the server: returns what arrived before the "pong". Anything the
  // server had sent this client before reading the ping is in it.
  async sync() {
    this.send({ type: 'ping' });
    const before = [];
    for (;;) {
      const message = await this.next();
      if (message.type === 'pong') return before;
      before.push(message);
    }
  }

  async expectNothing() {
    assert.deepEqual(await this.sync(), []);
  }

  close() {
    this.ws.close();
    return this.closed;
  }

  // Drops the TCP connection without a closing handshake.
  drop() {
    this.ws.terminate();
    return this.closed;
  }
}

let nameCount = 0;

// Joins and reads "joined"; the client gets id and joined.
async function join(url, { code = 'code-123456', role = 'guest', name, ...rest } = {}) {
  const client = await Client.open(url);
  client.send({ type: 'join', code, name: name || `${role}-${++nameCount}`, role, hallLanguage: '',
                clientOs: '', clientHash: '', ...rest });
  client.joined = await client.expect('joined');
  client.id = client.joined.selfId;
  return client;
}

// Joins the roles in order into one meet (the first one opens it) and reads every
// "peer-joined" on the members already present, so all inboxes start empty.
async function meet(url, roles, { code = `meet-${Date.now()}-${++nameCount}`, hallLanguage = 'de' } = {}) {
  const members = [];
  for (const role of roles) {
    const member = await join(url, { code, role, hallLanguage });
    member.code = code;
    for (const earlier of members) {
      const m = await earlier.expect('peer-joined');
      assert.equal(m.peer.id, member.id);
    }
    members.push(member);
  }
  return members;
}

// Each client must have nothing more waiting; senders first so that their requests are done.
async function expectQuiet(clients) {
  for (const c of clients) await c.expectNothing();
}

module.exports = { Client, join, meet, expectQuiet };
