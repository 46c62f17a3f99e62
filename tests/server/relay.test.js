'use strict';
// A relay-only call: two headless Chromium pages take the iceServers the server hands out in
// "joined" and connect through coturn on loopback with iceTransportPolicy "relay".
const { it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startServer } = require('../support/server.js');
const { launchChromium } = require('../support/browser.js');
const { startCoturn } = require('../support/coturn.js');

// Runs inside each page: joins, connects to every member as the initiator or answering side the protocol names
// roles go (the newcomer offers), and exchanges one message over a data channel.
async function relayPeer({ wsUrl, code, role, name }) {
  const ws = new WebSocket(wsUrl);
  await new Promise((resolve, reject) => { ws.onopen = resolve; ws.onerror = reject; });
  const send = (m) => ws.send(JSON.stringify(m));
  let iceServers = [];
  let pc = null;
  let peerId = null;
  let pending = [];
  let resolveDone;
  const done = new Promise((resolve) => { resolveDone = resolve; });
  const received = [];

  function createPeer(id) {
    peerId = id;
    pc = new RTCPeerConnection({ iceServers, iceTransportPolicy: 'relay' });
    pc.onicecandidate = (e) => { if (e.candidate) send({ type: 'signal', to: id, data: { candidate: e.candidate.toJSON() } }); };
    pc.ondatachannel = (e) => {
      e.channel.onmessage = (m) => { received.push(m.data); e.channel.send('echo:' + m.data); resolveDone(); };
    };
  }
  let queue = Promise.resolve();
  ws.onmessage = (event) => {
    const m = JSON.parse(event.data);
    queue = queue.then(async () => {
      if (m.type === 'joined') {
        iceServers = m.iceServers;
        for (const p of m.peers) {
          createPeer(p.id);
          const channel = pc.createDataChannel('test');
          channel.onopen = () => channel.send('hallo von ' + name);
          channel.onmessage = (msg) => { received.push(msg.data); resolveDone(); };
          await pc.setLocalDescription(await pc.createOffer());
          send({ type: 'signal', to: p.id, data: { description: pc.localDescription.toJSON() } });
        }
      } else if (m.type === 'signal') {
        if (m.data.description) {
          if (!pc) createPeer(m.from);
          await pc.setRemoteDescription(m.data.description);
          if (m.data.description.type === 'offer') {
            await pc.setLocalDescription(await pc.createAnswer());
            send({ type: 'signal', to: m.from, data: { description: pc.localDescription.toJSON() } });
          }
          for (const c of pending) await pc.addIceCandidate(c);
          pending = [];
        } else if (m.data.candidate) {
          if (pc && pc.remoteDescription) await pc.addIceCandidate(m.data.candidate);
          else pending.push(m.data.candidate);
        }
      }
    }).catch((e) => console.error(e));
  };
  send({ type: 'join', code, name, role, hallLanguage: 'de', clientOs: '', clientHash: '' });
  const timeout = new Promise((_, reject) => setTimeout(() => reject(new Error('no relay connection: ' +
    (pc ? pc.iceConnectionState : 'no peer'))), 30000));
  await Promise.race([done, timeout]);

  const stats = await pc.getStats();
  let pair = null;
  stats.forEach((s) => { if (s.type === 'transport' && s.selectedCandidatePairId) pair = stats.get(s.selectedCandidatePairId); });
  if (!pair) stats.forEach((s) => { if (s.type === 'candidate-pair' && s.nominated && s.state === 'succeeded') pair = s; });
  const local = pair && stats.get(pair.localCandidateId);
  const remote = pair && stats.get(pair.remoteCandidateId);
  ws.close();
  return { received, peerId, iceServers, local: local && local.candidateType, remote: remote && remote.candidateType,
           relayProtocol: local && local.relayProtocol };
}

let turn;
let srv;
let browser;

before(async () => {
  turn = await startCoturn();
  srv = await startServer({ turn: [turn.url], turnSecret: turn.secret });
  browser = await launchChromium({ fakeMedia: false });
});

after(async () => {
  if (browser) await browser.close();
  if (srv) await srv.stop();
  if (turn) await turn.stop();
});

it('connects two pages relay-only through coturn with the handed-out credentials', async () => {
  const [hallPage, guestPage] = [await browser.context.newPage(), await browser.context.newPage()];
  const code = 'relay-only-' + Date.now();
  const hall = hallPage.evaluate(relayPeer, { wsUrl: srv.wsUrl, code, role: 'admin', name: 'Saal' });
  await new Promise((r) => setTimeout(r, 500));  // the hall opens the meet first
  const guest = guestPage.evaluate(relayPeer, { wsUrl: srv.wsUrl, code, role: 'guest', name: 'Gast' });
  let results;
  try {
    results = await Promise.all([hall, guest]);
  } catch (e) {
    throw new Error(`${e.message}\ncoturn log:\n${turn.log().slice(-3000)}`);
  }
  const [h, g] = results;
  assert.deepEqual(h.received, ['hallo von Gast']);
  assert.deepEqual(g.received, ['echo:hallo von Gast']);
  assert.equal(g.iceServers[0].username.split(':')[1].length, 32);
  for (const r of [h, g]) {
    assert.equal(r.local, 'relay');
    assert.equal(r.relayProtocol, 'udp');
  }
});
