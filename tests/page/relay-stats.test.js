'use strict';
// Relay-only meet: the reference server hands out TURN credentials for coturn on loopback,
// every page starts with forceRelay, and the statistics show every connection relayed.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startServer } = require('../support/server.js');
const { startCoturn } = require('../support/coturn.js');
const { openEnvironment, sleep } = require('./support.js');

const MEMBERS = { hall: ['Saal', 'admin'], interpreter: ['Ida', 'interpreter'], guest: ['Gerd', 'guest'] };

let turn;
let server;
let env;
const m = {}; // member name → { host, id }

before(async () => {
  turn = await startCoturn();
  server = await startServer({ turn: [turn.url], turnSecret: turn.secret });
  env = await openEnvironment();
  for (const [name, [displayName, role]] of Object.entries(MEMBERS)) {
    const host = await env.open();
    await host.start({ wsUrl: server.wsUrl, code: 'relais-1', forceRelay: true, displayName, role });
    await host.waitFor('floor');
    m[name] = { host, id: host.ofType('roster')[0].participants[0].id };
  }
});

after(async () => {
  if (env) await env.close();
  if (server) await server.stop();
  if (turn) await turn.stop();
});

const others = (self) => Object.keys(m).filter((n) => n !== self);
const stats = (name) => m[name].host.page.evaluate(() => PV.stats());

// Reads the member's statistics until `pred` holds for them; fails with the last reading.
async function statsUntil(name, pred, timeout) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const list = await stats(name);
    if (pred(list)) return list;
    if (Date.now() > deadline) {
      throw new Error(`${name}: statistics never settled: ${JSON.stringify(list)}\ncoturn log:\n${turn.log().slice(-3000)}`);
    }
    await sleep(500);
  }
}

const received = (e) => e.state === 'connected' && e.audioBytes > 0 && e.videoBytes > 0 && e.framesDecoded > 0;

test('every connection runs through the relay, with sound and picture arriving', { timeout: 240000 }, async () => {
  for (const name of Object.keys(m)) {
    const list = await statsUntil(name, (l) => l.length === others(name).length && l.every(received), 120000);
    assert.deepEqual(list.map((e) => [e.id, e.name, e.group]), others(name).map((n) => [m[n].id, ...MEMBERS[n]]), name);
    for (const entry of list) {
      assert.deepEqual([entry.state, entry.localCandidate, entry.remoteCandidate], ['connected', 'relay', 'relay'],
        `${name}: ${JSON.stringify(entry)}`);
    }

    // The host's form: the event answering PV.reportStats.
    const { host } = m[name];
    const from = host.events.length;
    await host.run('PV.reportStats();');
    const { peers } = await host.waitFor('stats', () => true, { from });
    assert.deepEqual(peers.map((e) => [e.id, e.state, e.localCandidate]), list.map((e) => [e.id, 'connected', 'relay']), name);
    assert.ok(peers.every((e, i) => e.audioBytes >= list[i].audioBytes), name);
  }

  // Bytes keep flowing: every counter the hall reads grows on a later reading.
  const first = await stats('hall');
  await statsUntil('hall', (now) => now.every((e, i) =>
    e.audioBytes > first[i].audioBytes && e.videoBytes > first[i].videoBytes && e.framesDecoded > first[i].framesDecoded), 60000);
});
