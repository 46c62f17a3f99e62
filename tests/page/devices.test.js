'use strict';
// Device lists, input switching and per-connection statistics.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startServer } = require('../support/server.js');
const { spyOnCapture, spyOnPeerConnections, busyCamera, openEnvironment, scriptedMeet } = require('./support.js');

let env;
before(async () => { env = await openEnvironment(); });
after(async () => { await env.close(); });

const scripted = async (t, environment = env) => (await scriptedMeet(t, environment)).join;

test('without media permission every list carries numbered fallback labels', async (t) => {
  const refused = await openEnvironment({ grantMedia: false });
  t.after(() => refused.close());
  const join = await scripted(t, refused);
  // "inputs" follows "devices", so both are in once it is.
  const { host } = await join({ waitFor: 'inputs' });
  const devices = host.last('devices');
  for (const [list, word] of [['outputs', 'Ausgabegerät'], ['microphones', 'Mikrofon'], ['cameras', 'Kamera']]) {
    assert.ok(devices[list].length > 0, list);
    assert.deepEqual(devices[list].map((d) => d.label), devices[list].map((_, i) => word + ' ' + (i + 1)), list);
  }
  // Nothing captured, so no track to name.
  assert.deepEqual(host.last('inputs'), { type: 'inputs', microphone: '', camera: '' });
});

test('inventory with labels, again after a device change; microphone switch while muted', async (t) => {
  const join = await scripted(t);
  const { host, client } = await join({ initScripts: [spyOnCapture] });
  await host.waitFor('inputs');
  const devices = host.last('devices');
  assert.deepEqual(Object.keys(devices), ['type', 'outputs', 'microphones', 'cameras']);
  assert.ok(devices.microphones.length >= 2 && devices.cameras.length >= 1, JSON.stringify(devices));
  assert.ok(devices.microphones.every((d) => d.id && d.label && !d.label.startsWith('Mikrofon ')));
  const inputs = host.last('inputs');
  assert.equal(inputs.microphone, devices.microphones[0].label);
  assert.equal(inputs.camera, devices.cameras[0].label);

  let from = host.events.length;
  await host.page.evaluate(() => navigator.mediaDevices.dispatchEvent(new Event('devicechange')));
  await host.waitFor('inputs', () => true, { from });
  assert.deepEqual(host.events.slice(from).map((e) => e.type).filter((type) => type !== 'layout'), ['devices', 'inputs']);

  await host.run('PV.setMic(false);');
  from = host.events.length;
  const second = devices.microphones[1];
  await host.call('setMicDevice', second.id);
  assert.deepEqual(await host.waitFor('inputs', () => true, { from }),
    { type: 'inputs', microphone: second.label, camera: inputs.camera });
  const state = await host.page.evaluate(() => {
    const stream = document.querySelector('.tile.local video').srcObject;
    return { audio: stream.getAudioTracks().map((tr) => ({ enabled: tr.enabled, state: tr.readyState })),
      muteMark: document.querySelector('.tile.local').classList.contains('mic-off') };
  });
  assert.deepEqual(state, { audio: [{ enabled: false, state: 'live' }], muteMark: true });
  const media = client.ofType('media');
  assert.deepEqual(media[media.length - 1], { type: 'media', mic: false, cam: true, mirror: false });

  // A device that is not there: a warning, and the old microphone keeps running.
  from = host.events.length;
  await host.call('setMicDevice', 'kein-solches-geraet');
  const warning = await host.waitFor('warning', () => true, { from });
  assert.match(warning.message, /^Mikrofon nicht verfügbar: ./);
  assert.equal(await host.page.evaluate(() =>
    document.querySelector('.tile.local video').srcObject.getAudioTracks()[0].readyState), 'live');
});

test('a page started without camera never opens one', async (t) => {
  const join = await scripted(t);
  const { host } = await join({ cfg: { camDevice: 'none' }, initScripts: [spyOnCapture], waitFor: 'inputs' });
  const from = host.events.length;
  await host.call('setCamDevice', '');
  await host.run('PV.setMicDevice("");');
  await host.waitFor('inputs', () => true, { from });
  const captures = await host.page.evaluate(() => window.__captures);
  assert.ok(captures.every((c) => !c.video), JSON.stringify(captures));
  assert.equal(host.last('inputs').camera, '');
});

test('a guest who joined without camera switches one on; statistics show the picture arriving', { timeout: 240000 }, async (t) => {
  const server = await startServer();
  const pages = [];
  t.after(async () => {
    for (const p of pages) await p.close();
    await server.stop();
  });
  const m = {};
  // The interpreter joins after the guest and makes the offer to it, so the guest's own
  // receive-only video transceiver stays idle on that connection.
  const members = [
    ['hall', { displayName: 'Saal', role: 'admin' }, []],
    ['guest', { displayName: 'Gerd', role: 'guest' }, [busyCamera, spyOnPeerConnections]],
    ['interpreter', { displayName: 'Ida', role: 'interpreter' }, []],
  ];
  for (const [name, cfg, initScripts] of members) {
    const host = await env.open({ initScripts });
    pages.push(host);
    await host.start({ wsUrl: server.wsUrl, code: 'kamera-1', ...cfg });
    await host.waitFor('floor');
    m[name] = { host, id: host.ofType('roster')[0].participants[0].id };
  }
  const guest = m.guest.host;
  for (const { host } of Object.values(m)) {
    await host.waitUntil(() => document.querySelectorAll('.tile:not(.local)[data-state="connected"]').length === 2,
      undefined, 90000);
  }
  assert.equal(guest.last('inputs').camera, '');

  await guest.page.evaluate(() => window.__freeCamera());
  const from = guest.events.length;
  await guest.call('setCamDevice', '');
  const inputs = await guest.waitFor('inputs', () => true, { from });
  assert.ok(inputs.camera.length > 0);
  assert.equal(await guest.page.evaluate(() => document.querySelector('.tile.local').classList.contains('cam-off')), false);

  for (const name of ['hall', 'interpreter']) {
    await m[name].host.waitUntil((id) => {
      const v = document.querySelector('#tile-' + id + ' video');
      return v && v.videoWidth > 0;
    }, m.guest.id, 60000);
  }
  // Connection 0 went to the hall (the guest offered), 1 came from the interpreter.
  const video = await guest.page.evaluate(() => window.__pcs.map((pc) => pc.getTransceivers()
    .filter((tr) => tr.receiver.track.kind === 'video')
    .map((tr) => ({ direction: tr.direction, current: tr.currentDirection, sends: !!tr.sender.track }))));
  // The idle one keeps receiving only (the new offer names it, the far side leaves it inactive).
  assert.deepEqual(video, [
    [{ direction: 'sendrecv', current: 'sendrecv', sends: true }],
    [{ direction: 'recvonly', current: 'inactive', sends: false }, { direction: 'sendrecv', current: 'sendrecv', sends: true }],
  ]);

  const list = await m.hall.host.page.evaluate(() => PV.stats());
  assert.deepEqual(list.map((e) => e.id), [m.guest.id, m.interpreter.id]);
  const entry = list[0];
  assert.deepEqual(Object.keys(entry), ['id', 'name', 'group', 'state', 'localCandidate', 'remoteCandidate',
    'videoBytes', 'audioBytes', 'framesDecoded']);
  assert.deepEqual([entry.name, entry.group, entry.state, entry.localCandidate, entry.remoteCandidate],
    ['Gerd', 'guest', 'connected', 'host', 'host']);
  assert.ok(entry.audioBytes > 0 && entry.videoBytes > 0 && entry.framesDecoded > 0, JSON.stringify(entry));

  const fromStats = m.hall.host.events.length;
  await m.hall.host.run('PV.reportStats();');
  const stats = await m.hall.host.waitFor('stats', () => true, { from: fromStats });
  assert.deepEqual(stats.peers.map((e) => e.id), [m.guest.id, m.interpreter.id]);
});

test('statistics of a connection without a selected pair', async (t) => {
  const join = await scripted(t);
  const { host } = await join({ joined: { peers: [{ id: 'g1', name: 'Gerd', group: 'guest' }] } });
  assert.deepEqual(await host.page.evaluate(() => PV.stats()), [{ id: 'g1', name: 'Gerd', group: 'guest',
    state: 'new', localCandidate: null, remoteCandidate: null, videoBytes: 0, audioBytes: 0, framesDecoded: 0 }]);
});
