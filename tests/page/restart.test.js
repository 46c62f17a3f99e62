'use strict';
// A connection whose far end vanishes fails for real; only the side that made the first
// offer restarts ICE.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { ScriptedServer, relaySignals } = require('../support/scripted-server.js');
const { sleep, openEnvironment, joinScripted, spyOnPeerConnections } = require('./support.js');

let env;
let server;
before(async () => {
  env = await openEnvironment();
  server = await ScriptedServer.start();
});
after(async () => {
  await server.close();
  await env.close();
});

const ufrag = (description) => /a=ice-ufrag:(\S+)/.exec(description.sdp)[1];
const descriptions = (client) => client.ofType('signal').filter((m) => m.data.description).map((m) => m.data.description);

// Two members with a working connection; `first` made the offer.
async function connectedPair(firstId, secondId) {
  const spy = [spyOnPeerConnections];
  const second = await joinScripted(env, server, { cfg: { role: 'interpreter' }, initScripts: spy,
    joined: { selfId: secondId, group: 'interpreter' } });
  const first = await joinScripted(env, server, { cfg: { role: 'admin' }, waitFor: null, initScripts: spy,
    joined: { selfId: firstId, group: 'admin', peers: [{ id: secondId, name: secondId, group: 'interpreter' }] } });
  second.client.send({ type: 'peer-joined', peer: { id: firstId, name: firstId, group: 'admin' } });
  relaySignals(first.client, firstId, second.client, secondId);
  relaySignals(second.client, secondId, first.client, firstId);
  for (const [side, otherId] of [[first, secondId], [second, firstId]]) {
    await side.host.waitUntil((id) => document.getElementById('tile-' + id).dataset.state === 'connected', otherId);
    // From here on, every change of the connection's state.
    await side.host.page.evaluate(() => {
      window.__states = [];
      window.__pcs[0].addEventListener('connectionstatechange', (e) => window.__states.push(e.target.connectionState));
    });
  }
  return { first, second };
}

test('after a failure the initiator sends an ICE-restart offer and the answering side waits', { timeout: 180000 }, async () => {
  const one = await connectedPair('a', 'b');
  const two = await connectedPair('c', 'd');
  // The answering side of pair one and the initiator of pair two disappear.
  await Promise.all([one.second.host.close(), two.first.host.close()]);

  // The initiator's "failed" may be brief (its restart offer moves the state on), so its
  // recorded history is read; the answering side stays failed and shows it.
  await one.first.host.waitUntil(() => window.__states.includes('failed'), null, 90000);
  await two.second.host.waitUntil((peerId) => {
    const tile = document.getElementById('tile-' + peerId);
    return tile.dataset.state === 'failed' && tile.querySelector('.state').textContent === 'fehlgeschlagen';
  }, 'c', 90000);
  const restart = await one.first.client.next('signal', (m) => descriptions(one.first.client).indexOf(m.data.description) > 0, 10000);
  await sleep(3000);

  const [firstOffer] = descriptions(one.first.client);
  assert.equal(restart.to, 'b');
  assert.equal(restart.data.description.type, 'offer');
  assert.notEqual(ufrag(restart.data.description), ufrag(firstOffer), 'new ICE credentials');
  // Each failure seen so far has its restart offer, give or take one still on its way.
  const failures = async () => (await one.first.host.page.evaluate(() => window.__states)).filter((x) => x === 'failed').length;
  for (let i = 0; i < 50 && descriptions(one.first.client).length !== 1 + await failures(); i++) await sleep(200);
  assert.equal(descriptions(one.first.client).length, 1 + await failures(), 'one restart per failure');
  assert.deepEqual(descriptions(two.second.client).map((d) => d.type), ['answer'], 'the answering side sends no offer');
  await one.first.host.close();
  await two.second.host.close();
});
