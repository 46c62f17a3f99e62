'use strict';
// Who is heard where, in one meet on the reference server: the hall's taps per output device
// (both ways of giving an audio context its device), a guest's volumes, an interpreter and
// the presentation screen.
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { startServer } = require('../support/server.js');
const { openEnvironment } = require('./support.js');

// Engines without AudioContext.setSinkId play each context through an audio element.
function withoutContextSink() {
  delete AudioContext.prototype.setSinkId;
}

// An output device that never answers.
function slowDevice() {
  for (const proto of [AudioContext.prototype, HTMLMediaElement.prototype]) {
    const native = proto.setSinkId;
    if (!native) continue;
    proto.setSinkId = function (id) {
      return id === 'langsam' ? new Promise(() => {}) : native.call(this, id);
    };
  }
}

// Records every tap the page makes (its context's output device, the stream and the gain)
// and every output device a context is given.
function spyOnAudio() {
  const taps = [];
  const opened = [];
  const proto = AudioContext.prototype;
  const makeSource = proto.createMediaStreamSource;
  const makeGain = proto.createGain;
  const makeDestination = proto.createMediaStreamDestination;
  proto.createMediaStreamSource = function (stream) {
    const source = makeSource.call(this, stream);
    taps.push({ context: this, stream: stream.id, gain: null });
    return source;
  };
  proto.createGain = function () {
    const gain = makeGain.call(this);
    const last = taps[taps.length - 1];
    if (last && last.context === this && !last.gain) last.gain = gain;
    return gain;
  };
  if (proto.setSinkId) {
    const setSink = proto.setSinkId;
    proto.setSinkId = function (id) {
      this.device = id;
      opened.push(id);
      return setSink.call(this, id);
    };
  }
  proto.createMediaStreamDestination = function () {
    const destination = makeDestination.call(this);
    destination.stream.context = this;
    return destination;
  };
  const setElementSink = HTMLMediaElement.prototype.setSinkId;
  HTMLMediaElement.prototype.setSinkId = function (id) {
    if (this.srcObject && this.srcObject.context) {
      this.srcObject.context.device = id;
      opened.push(id);
    }
    return setElementSink.call(this, id);
  };
  window.__taps = () => taps.map((t) => ({ device: t.context.device, stream: t.stream, gain: t.gain.gain.value }));
  window.__opened = () => opened;
}

// Each member's video element: muted and volume, keyed by tile id.
function players(host) {
  return host.page.evaluate(() => Object.fromEntries(Array.from(document.querySelectorAll('.tile:not(.local)'))
    .map((t) => [t.id.slice(5), { muted: t.querySelector('video').muted, volume: t.querySelector('video').volume }])));
}

let env;
after(async () => { if (env) await env.close(); });

for (const fallback of [false, true]) {
  test(`routing in a meet${fallback ? ' (context output through an audio element)' : ''}`, { timeout: 300000 }, async (t) => {
    if (!env) env = await openEnvironment();
    const server = await startServer();
    const pages = [];
    t.after(async () => {
      for (const p of pages) await p.close();
      await server.stop();
    });
    const hallScripts = fallback ? [withoutContextSink, slowDevice, spyOnAudio] : [slowDevice, spyOnAudio];
    const m = {};
    const members = [
      ['hall', { displayName: 'Saal', role: 'admin' }, hallScripts],
      ['ida', { displayName: 'Ida', role: 'interpreter' }, [spyOnAudio]],
      ['gerd', { displayName: 'Gerd', role: 'guest' }, []],
      ['greta', { displayName: 'Greta', role: 'guest' }, []],
      ['display', { displayName: 'Beamer', role: 'display' }, [spyOnAudio]],
    ];
    for (const [name, cfg, initScripts] of members) {
      const host = await env.open({ initScripts });
      pages.push(host);
      await host.start({ wsUrl: server.wsUrl, code: 'tonprobe-1', ...cfg });
      await host.waitFor('floor', () => true, { timeout: 90000 }).catch((err) => {
        throw new Error(name + ': ' + JSON.stringify(host.events.filter((e) => e.type === 'error')) + ' ' + err.message);
      });
      m[name] = { host, id: host.ofType('roster')[0].participants[0].id };
    }
    for (const { host } of Object.values(m)) {
      // The presentation screen sends nothing, so its tile never gets a stream.
      await host.waitUntil(() => Array.from(document.querySelectorAll('.tile:not(.local):not([data-group="display"])'))
        .every((tile) => tile.querySelector('video').srcObject), undefined, 90000);
    }
    const hall = m.hall.host;
    const id = (name) => m[name].id;
    // The stream id the hall receives from a member.
    const streamOf = (name) => hall.page.evaluate((tileId) =>
      document.getElementById(tileId).querySelector('video').srcObject.id, 'tile-' + id(name));
    const lastRouting = async () => {
      await hall.page.evaluate(() => new Promise((r) => setTimeout(r, 300)));
      return hall.last('routing');
    };

    // No device chosen: members play through their elements, silenced guests not at all.
    let routing = await lastRouting();
    assert.deepEqual(routing, { type: 'routing', active: false, peer: '', peerName: '', device: '',
      interpreterHallDevice: '', hallDevice: '', interpreterOutputActive: false, interpreterHallActive: false, error: '' });
    let play = await players(hall);
    assert.deepEqual([play[id('ida')].muted, play[id('gerd')].muted, play[id('greta')].muted, play[id('display')].muted],
      [false, true, true, true]);

    const outputs = hall.last('devices').outputs;
    assert.ok(outputs.length >= 3, JSON.stringify(outputs));
    const [out1, out2] = [outputs[1].id, outputs[2].id];

    // A chosen output opens at once, and members get silent taps on it before anyone is routed there.
    await hall.call('setInterpreterDevice', out1);
    await hall.waitUntil((device) => window.__opened().includes(device), out1);
    const ida = await streamOf('ida');
    await hall.waitUntil(([device, stream]) => window.__taps().some((tap) => tap.device === device && tap.stream === stream),
      [out1, ida]);
    assert.deepEqual((await hall.page.evaluate(() => window.__taps())).filter((tap) => tap.device === out1 && tap.gain > 0), []);

    // Interpreter live on the interpreter output (chosen twice), floor to Gerd, hall speakers on out2.
    await hall.call('setFloor', id('gerd'));
    await hall.call('setInterpreterOutput', id('ida'));
    await hall.call('setInterpreterDevice', out1);
    await hall.call('setInterpreterHallDevice', out1);
    await hall.call('setHallDevice', out2);
    routing = await hall.waitFor('routing', (e) => e.active && e.hallDevice === out2 && e.interpreterHallDevice === out1, { timeout: 60000 });
    assert.deepEqual(routing, { type: 'routing', active: true, peer: id('ida'), peerName: 'Ida', device: out1,
      interpreterHallDevice: out1, hallDevice: out2, interpreterOutputActive: true, interpreterHallActive: true, error: '' });
    await hall.waitUntil((gerd) => document.querySelector('#tile-' + gerd + ' video').muted, id('gerd'));
    const gerd = await streamOf('gerd');
    // Earlier passes may have put Ida on the hall speakers before she went live; those taps stay silent.
    const taps = await hall.page.evaluate(() => window.__taps());
    const audible = (stream) => taps.filter((tap) => tap.stream === stream && tap.gain > 0).map((tap) => tap.device);
    assert.deepEqual(audible(ida), [out1]);
    // Going live reused her silent tap; choosing the device twice made no second one.
    assert.equal(taps.filter((tap) => tap.stream === ida && tap.device === out1).length, 1);
    assert.deepEqual(audible(gerd), [out2]);
    assert.deepEqual(taps.filter((tap) => tap.gain > 0).length, 2, JSON.stringify(taps));
    play = await players(hall);
    assert.ok(Object.values(play).every((p) => p.muted), JSON.stringify(play));

    // A guest's page: the interpreter at full volume, the speakers under it.
    const greta = m.greta.host;
    let listening = await greta.waitFor('listening', (e) => e.interpreter === 'Ida' && e.speakers.length === 2, { timeout: 60000 })
      .catch((err) => { throw new Error(JSON.stringify(greta.ofType('listening')) + err.message); });
    assert.deepEqual(listening, { type: 'listening', interpreter: 'Ida', speakers: ['Saal', 'Gerd'], speakerVolume: 0.2, speakerDevice: '' });
    play = await players(greta);
    assert.deepEqual(play, {
      [id('hall')]: { muted: false, volume: 0.2 }, [id('ida')]: { muted: false, volume: 1 },
      [id('gerd')]: { muted: false, volume: 0.2 }, [id('display')]: { muted: true, volume: 0 } });
    // Gerd hears Greta not at all: she does not hold the floor.
    // The floor holder's own page names only the hall as speaker.
    assert.deepEqual(await m.gerd.host.waitFor('listening', (e) => e.interpreter === 'Ida', { timeout: 60000 }),
      { type: 'listening', interpreter: 'Ida', speakers: ['Saal'], speakerVolume: 0.2, speakerDevice: '' });
    assert.deepEqual((await players(m.gerd.host))[id('greta')], { muted: true, volume: 0 });

    // The interpreter's page plays everyone audible on the default output; the presentation screen nothing.
    await m.ida.host.waitFor('routing', (e) => e.peer === id('ida'), { timeout: 60000 });
    play = await players(m.ida.host);
    assert.deepEqual([play[id('hall')].muted, play[id('gerd')].muted, play[id('greta')].muted, play[id('display')].muted],
      [false, false, true, true]);
    assert.equal(m.ida.host.last('routing').active, false);
    play = await players(m.display.host);
    assert.ok(Object.values(play).every((p) => p.muted), JSON.stringify(play));
    assert.deepEqual(await m.display.host.page.evaluate(() => window.__taps()), []);

    // An interpreter output that does not answer: the error entry, and the interpreter on the default output.
    await hall.call('setInterpreterHallDevice', '');
    await hall.call('setInterpreterDevice', 'langsam');
    routing = await hall.waitFor('routing', (e) => e.device === 'langsam' && e.interpreterHallDevice === '', { timeout: 60000 });
    assert.equal(routing.error, 'Übersetzer-Ausgabegerät nicht verfügbar: Zeitüberschreitung');
    assert.equal(routing.active, false);
    assert.equal((await players(hall))[id('ida')].muted, false);
    assert.deepEqual((await hall.page.evaluate(() => window.__taps())).filter((tap) => tap.stream === ida && tap.gain > 0), []);

    // Back on out1, then taken off the output: Ida moves to the hall speakers.
    await hall.call('setInterpreterDevice', out1);
    await hall.waitFor('routing', (e) => e.active && e.device === out1, { timeout: 60000 });
    let from = hall.events.length;
    const gretaFrom = greta.events.length;
    await hall.call('setInterpreterOutput', '');
    routing = await hall.waitFor('routing', (e) => e.peer === '', { from, timeout: 60000 });
    assert.equal(routing.active, false);
    assert.equal(routing.error, '');
    // Her interpreter-output tap stays, silent, for a later switch back.
    const idaTaps = (await hall.page.evaluate(() => window.__taps())).filter((tap) => tap.stream === ida);
    assert.deepEqual(idaTaps.filter((tap) => tap.gain > 0).map((tap) => tap.device), [out2]);
    assert.deepEqual(idaTaps.filter((tap) => tap.device === out1).map((tap) => tap.gain), [0]);
    listening = await greta.waitFor('listening', (e) => e.interpreter === '', { from: gretaFrom, timeout: 60000 });
    assert.deepEqual(listening, { type: 'listening', interpreter: '', speakers: ['Saal', 'Gerd'], speakerVolume: 1, speakerDevice: '' });
    play = await players(greta);
    assert.deepEqual([play[id('hall')].volume, play[id('gerd')].volume, play[id('ida')].muted], [1, 1, true]);

    // A guest's loudspeaker that cannot be set.
    from = greta.events.length;
    await greta.call('setSpeakerDevice', 'gibt-es-nicht');
    const warning = await greta.waitFor('warning', () => true, { from, timeout: 60000 });
    assert.match(warning.message, /^Lautsprecher nicht verfügbar: ./);
    assert.equal(greta.last('listening').speakerDevice, 'gibt-es-nicht');
  });
}
