'use strict';
// Both sides of a connection renegotiate at once: two guests whose cameras were busy when
// they joined switch them on together, so each sends an offer while the other's is on its
// way. The side that made the first offer keeps its own; the other withdraws its offer,
// answers, and offers again what is still unnegotiated.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { relaySignals } = require('../support/scripted-server.js');
const { openEnvironment, scriptedMeet, sleep, spyOnPeerConnections, busyCamera } = require('./support.js');

let env;
before(async () => { env = await openEnvironment(); });
after(async () => { await env.close(); });

// Counts the page's rollbacks and, once window.__slowOffer is set, holds the next offer the
// page creates until an offer from the far side has reached the page and had a second to be
// handled: the far side's offer then arrives while this page is still making its own.
function negotiationProbe() {
  window.__rollbacks = 0;
  const proto = RTCPeerConnection.prototype;
  const setLocal = proto.setLocalDescription;
  proto.setLocalDescription = function (description) {
    if (description && description.type === 'rollback') window.__rollbacks += 1;
    return setLocal.apply(this, arguments);
  };
  let offerArrived = () => {};
  const NativeSocket = window.WebSocket;
  window.WebSocket = class extends NativeSocket {
    constructor(...args) {
      super(...args);
      // Registered before the page's own handler, so it sees each message first.
      this.addEventListener('message', (e) => {
        if (String(e.data).includes('"type":"offer"')) offerArrived();
      });
    }
  };
  const createOffer = proto.createOffer;
  proto.createOffer = async function () {
    const offer = await createOffer.apply(this, arguments);
    if (window.__slowOffer) {
      window.__slowOffer = false;
      const arrived = new Promise((resolve) => { offerArrived = resolve; });
      window.__offerHeld = true;
      await arrived;
      await new Promise((resolve) => setTimeout(resolve, 1000));
    }
    return offer;
  };
}

// Polls `fn` until it returns something truthy; fails after `timeout` ms.
async function until(fn, timeout, describe = () => '') {
  const deadline = Date.now() + timeout;
  for (;;) {
    const result = await fn();
    if (result) return result;
    if (Date.now() > deadline) throw new Error('condition not reached in time ' + describe());
    await sleep(250);
  }
}

const INIT = [busyCamera, spyOnPeerConnections, negotiationProbe];

const descriptionsFrom = (client, from, type) => client.messages.slice(from)
  .filter((msg) => msg.type === 'signal' && msg.data && msg.data.description && msg.data.description.type === type);

// Two guests without camera, connected; "a" made the first offer. While `gate.closed`, the
// server holds every signal back; gate.open() delivers the held ones in order.
async function pairWithoutCamera(t) {
  const meet = await scriptedMeet(t, env);
  const b = await meet.join({ cfg: { displayName: 'Berta' }, initScripts: INIT, joined: { selfId: 'b' } });
  const a = await meet.join({ cfg: { displayName: 'Anton' }, initScripts: INIT,
    joined: { selfId: 'a', peers: [{ id: 'b', name: 'Berta', group: 'guest' }] } });
  b.client.send({ type: 'peer-joined', peer: { id: 'a', name: 'Anton', group: 'guest' } });

  const gate = { closed: false, held: [] };
  gate.open = () => {
    gate.closed = false;
    for (const deliver of gate.held.splice(0)) deliver();
  };
  const hold = (to, fromId) => (data) => {
    if (!gate.closed) return data;
    gate.held.push(() => to.send({ type: 'signal', from: fromId, data }));
    return null;
  };
  relaySignals(a.client, 'a', b.client, 'b', hold(b.client, 'a'));
  relaySignals(b.client, 'b', a.client, 'a', hold(a.client, 'b'));

  for (const [side, otherId] of [[a, 'b'], [b, 'a']]) {
    await side.host.waitUntil((id) => document.getElementById('tile-' + id).dataset.state === 'connected', otherId, 60000);
    assert.equal(side.host.last('inputs').camera, '', 'joined without camera');
    await side.host.page.evaluate(() => window.__freeCamera());
    side.mark = { events: side.host.events.length, messages: side.client.messages.length,
      applied: await side.host.page.evaluate(() => window.__applied.length) };
  }
  return { a, b, gate };
}

// Offers the page applied from the far side since the mark.
const remoteOffersApplied = (side) => side.host.page.evaluate((from) =>
  window.__applied.slice(from).filter((x) => x.remote === 'offer').length, side.mark.applied);

// Afterwards both ends are settled and each receives the other's picture and sound.
async function assertSettled({ a, b }) {
  for (const [side, otherId] of [[a, 'b'], [b, 'a']]) {
    await side.host.waitUntil((id) => {
      const pc = window.__pcs[0];
      const video = document.querySelector('#tile-' + id + ' video');
      return pc.connectionState === 'connected' && pc.signalingState === 'stable'
        && video.srcObject && video.srcObject.getVideoTracks().some((tr) => tr.readyState === 'live')
        && video.videoWidth > 0;
    }, otherId, 60000);
    // The picture moves on, and sound and frames keep arriving.
    const first = await side.host.page.evaluate(async (id) => ({
      time: document.querySelector('#tile-' + id + ' video').currentTime, stats: (await PV.stats())[0] }), otherId);
    await side.host.waitUntil((args) => document.querySelector('#tile-' + args.id + ' video').currentTime > args.time,
      { id: otherId, time: first.time }, 30000);
    const later = await until(async () => {
      const [entry] = await side.host.page.evaluate(() => PV.stats());
      return entry.framesDecoded > first.stats.framesDecoded && entry.audioBytes > first.stats.audioBytes && entry;
    }, 30000, () => JSON.stringify(first.stats));
    assert.equal(later.state, 'connected');
    assert.ok(await side.host.page.evaluate((id) =>
      document.querySelector('#tile-' + id + ' video').srcObject.getAudioTracks().some((tr) => tr.readyState === 'live'), otherId));

    // The switch itself went through: no warning, camera named, own picture shown and announced.
    const events = side.host.events.slice(side.mark.events);
    assert.deepEqual(events.filter((e) => e.type === 'warning'), []);
    assert.ok(side.host.last('inputs').camera.length > 0);
    assert.equal(await side.host.page.evaluate(() => document.querySelector('.tile.local').classList.contains('cam-off')), false);
    const media = side.client.messages.slice(side.mark.messages).filter((msg) => msg.type === 'media');
    assert.equal(media[media.length - 1].cam, true);
    // (The page server has no favicon.)
    assert.deepEqual(side.host.console.filter((c) => (c.type === 'error' || c.type === 'pageerror')
      && !c.text.startsWith('Failed to load resource')), []);
  }
}

// Both offers crossed, and each side did its part: "a" ignored the one offer of "b" that
// crossed its own and rolled nothing back; "b" rolled its offer back once and took the
// offer of "a".
async function assertCrossed({ a, b }) {
  const offersOfA = descriptionsFrom(a.client, a.mark.messages, 'offer').length;
  const offersOfB = descriptionsFrom(b.client, b.mark.messages, 'offer').length;
  assert.equal(offersOfA, 1);
  assert.ok(offersOfB >= 1);
  assert.equal(await a.host.page.evaluate(() => window.__rollbacks), 0);
  assert.equal(await b.host.page.evaluate(() => window.__rollbacks), 1);
  assert.equal(await remoteOffersApplied(a), offersOfB - 1, 'one offer of b ignored');
  assert.equal(await remoteOffersApplied(b), 1);
}

test('offers that cross on the way: both switch the camera on at once', { timeout: 240000 }, async (t) => {
  const pair = await pairWithoutCamera(t);
  const { a, b, gate } = pair;
  gate.closed = true;
  await Promise.all([a.host.call('setCamDevice', ''), b.host.call('setCamDevice', '')]);
  for (const side of [a, b]) {
    await side.client.next('signal', (msg) => msg.data.description && msg.data.description.type === 'offer'
      && side.client.messages.indexOf(msg) >= side.mark.messages);
  }
  // Both offers are out and neither has arrived: they cross.
  assert.deepEqual(await Promise.all([a, b].map((side) => side.host.page.evaluate(() => window.__pcs[0].signalingState))),
    ['have-local-offer', 'have-local-offer']);
  gate.open();
  await assertSettled(pair);
  await assertCrossed(pair);
});

for (const slow of ['a', 'b']) {
  test(`an offer that arrives while ${slow === 'a' ? 'the first offerer' : 'the answering side'} is still making its own`,
    { timeout: 240000 }, async (t) => {
      const pair = await pairWithoutCamera(t);
      const [slowSide, fastSide] = slow === 'a' ? [pair.a, pair.b] : [pair.b, pair.a];
      await slowSide.host.page.evaluate(() => { window.__slowOffer = true; });
      const slowSwitch = slowSide.host.call('setCamDevice', '');
      await slowSide.host.waitUntil(() => window.__offerHeld, null, 30000);
      await fastSide.host.call('setCamDevice', '');
      await slowSwitch;
      await assertSettled(pair);
      await assertCrossed(pair);
    });
}
