'use strict';
// The capture fallbacks: each browser is set up so that the devices are really missing or
// refused, and the page must still join with what it got.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { ScriptedServer } = require('../support/scripted-server.js');
const { spyOnPeerConnections, spyOnCapture, openEnvironment, joinScripted } = require('./support.js');

const AUDIO_ONLY = 'Keine Kamera verfügbar - nur Audio.';
const RECEIVE_ONLY = 'Weder Kamera noch Mikrofon verfügbar - nur Empfang.';

// Joins once with `cfg` and reports what the page captured, warned, announced and sends.
async function joinWith(env, server, cfg) {
  const { host, client } = await joinScripted(env, server, {
    cfg: { role: 'admin', ...cfg },
    joined: { group: 'admin', peers: [{ id: 'p', name: 'Paul', group: 'guest' }] },
    initScripts: [spyOnCapture, spyOnPeerConnections],
  });
  const media = await client.next('media');
  const result = {
    warnings: host.ofType('warning').map((e) => e.message),
    captures: await host.page.evaluate(() => window.__captures.map((c) => [c.audio ? 'audio' : '', c.video ? 'video' : '']
      .filter(Boolean).join('+') + (c.ok ? ' ok' : ' ' + c.error))),
    media: { mic: media.mic, cam: media.cam },
    transceivers: await host.page.evaluate(() => window.__pcs[0].getTransceivers()
      .map((x) => x.receiver.track.kind + ':' + x.direction + (x.sender.track ? ':sends' : ''))),
    ownMarks: await host.page.evaluate(() => ['mic-off', 'cam-off']
      .filter((c) => document.querySelector('.tile.local').classList.contains(c))),
  };
  await host.close();
  return result;
}

async function withBrowser(t, browserOptions, grant) {
  const env = await openEnvironment(browserOptions);
  const server = await ScriptedServer.start();
  t.after(async () => {
    await server.close();
    await env.close();
  });
  if (grant) await env.context.grantPermissions(grant, { origin: new URL(env.web.url).origin });
  return (cfg) => joinWith(env, server, cfg);
}

const SENDS_BOTH = ['audio:sendrecv:sends', 'video:sendrecv:sends'];
const SENDS_AUDIO = ['audio:sendrecv:sends', 'video:recvonly'];
const RECEIVES = ['audio:recvonly', 'video:recvonly'];

test('fake camera and microphone present', async (t) => {
  const join = await withBrowser(t, {});
  const cases = [
    { what: 'defaults', cfg: {},
      want: { warnings: [], captures: ['audio+video ok'], media: { mic: true, cam: true }, transceivers: SENDS_BOTH, ownMarks: [] } },
    { what: 'saved devices gone: the defaults, without a warning', cfg: { micDevice: 'weg-mikrofon', camDevice: 'weg-kamera' },
      want: { warnings: [], captures: ['audio+video OverconstrainedError', 'audio+video ok'], media: { mic: true, cam: true },
        transceivers: SENDS_BOTH, ownMarks: [] } },
    { what: 'camDevice "none": never a camera', cfg: { camDevice: 'none' },
      want: { warnings: [], captures: ['audio ok'], media: { mic: true, cam: false }, transceivers: SENDS_AUDIO, ownMarks: ['cam-off'] } },
  ];
  for (const c of cases) assert.deepEqual(await join(c.cfg), c.want, c.what);
});

test('camera refused, microphone allowed', async (t) => {
  const join = await withBrowser(t, { fakeMedia: false, extraArgs: ['--use-fake-device-for-media-stream=fps=5'] }, ['microphone']);
  const cases = [
    { what: 'defaults', cfg: {},
      want: { warnings: [AUDIO_ONLY], captures: ['audio+video NotAllowedError', 'audio ok'], media: { mic: true, cam: false },
        transceivers: SENDS_AUDIO, ownMarks: ['cam-off'] } },
    { what: 'saved camera gone, default refused', cfg: { camDevice: 'weg-kamera' },
      want: { warnings: [AUDIO_ONLY], captures: ['audio+video OverconstrainedError', 'audio+video NotAllowedError', 'audio ok'],
        media: { mic: true, cam: false }, transceivers: SENDS_AUDIO, ownMarks: ['cam-off'] } },
  ];
  for (const c of cases) assert.deepEqual(await join(c.cfg), c.want, c.what);
});

test('no media devices at all', async (t) => {
  // Without fake devices and without a sound server Chromium finds nothing to capture.
  const join = await withBrowser(t, { fakeMedia: false, extraArgs: ['--use-fake-ui-for-media-stream'],
    env: { PULSE_SERVER: 'unix:/nonexistent' } });
  const cases = [
    { what: 'defaults: receive only', cfg: {},
      want: { warnings: [RECEIVE_ONLY], captures: ['audio+video NotFoundError', 'audio NotFoundError'], media: { mic: false, cam: false },
        transceivers: RECEIVES, ownMarks: ['mic-off', 'cam-off'] } },
    { what: 'camDevice "none": an empty stream without a warning', cfg: { camDevice: 'none' },
      want: { warnings: [], captures: ['audio NotFoundError'], media: { mic: false, cam: false },
        transceivers: RECEIVES, ownMarks: ['mic-off', 'cam-off'] } },
  ];
  for (const c of cases) assert.deepEqual(await join(c.cfg), c.want, c.what);
});
