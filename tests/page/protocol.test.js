'use strict';
// The page against a scripted signalling server: message shapes, ordering and the edge cases
// of the protocol that a real server cannot be made to produce.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const net = require('node:net');
const { relaySignals } = require('../support/scripted-server.js');
const { NO_SERVER, spyOnPeerConnections, spyOnCapture, sleep, openEnvironment, config, tiles, scriptedMeet } =
  require('./support.js');

let env;
before(async () => { env = await openEnvironment(); });
after(async () => { await env.close(); });

const scripted = (t) => scriptedMeet(t, env);

function types(host, from = 0) {
  return host.events.slice(from).map((e) => e.type);
}

test('join carries the start configuration; events start with "type" and arrive in order', async (t) => {
  const { server, open } = await scripted(t);
  const host = await open();
  await host.start(config(server, {
    displayName: 'Saal Eins', role: 'admin', hallLanguage: 'de', clientOs: 'linux', clientHash: 'ab12',
  }));
  const client = await server.client(0);
  const join = await client.next('join');
  assert.equal(JSON.stringify(join),
    '{"type":"join","code":"abc123","name":"Saal Eins","role":"admin","hallLanguage":"de","clientOs":"linux","clientHash":"ab12"}');

  // The switch flipped after the capture but before "joined" holds for the track and the "media".
  await host.run('PV.setMic(false);');
  client.send({ type: 'joined', selfId: 's1', roomId: 'raum-7', created: true, group: 'admin', hallLanguage: 'de',
    peers: [{ id: 'g1', name: 'Gerd', group: 'guest', hand: true }, { id: 'i1', name: 'Ida', group: 'interpreter', language: 'en' }] });
  await host.waitFor('floor');
  const media = await client.next('media', (m) => client.messages.indexOf(m) > client.messages.findIndex((x) => x.type === 'signal'));
  for (const m of client.ofType('media')) assert.deepEqual(m, { type: 'media', mic: false, cam: true, mirror: false });
  assert.equal(await host.page.evaluate(() =>
    document.querySelector('.tile.local video').srcObject.getAudioTracks()[0].enabled), false);

  for (const text of host.texts) assert.match(text, /^\{"type":"/);
  assert.deepEqual(host.events.find((e) => e.type === 'joined'),
    { type: 'joined', roomId: 'raum-7', created: true, group: 'admin', hallLanguage: 'de' });
  const seq = types(host).filter((x) => ['joined', 'roster', 'floor-timer', 'floor'].includes(x));
  assert.equal(seq[0], 'joined');
  assert.deepEqual(seq.slice(-2), ['floor-timer', 'floor']);
  assert.deepEqual(host.last('roster').participants, [
    { id: 's1', name: 'Saal Eins', group: 'admin', self: true, hand: false, language: '' },
    { id: 'g1', name: 'Gerd', group: 'guest', self: false, hand: true, language: '' },
    { id: 'i1', name: 'Ida', group: 'interpreter', self: false, hand: false, language: 'en' },
  ]);
  // One offer per listed member, in list order, each before the next member is set up.
  const offers = client.ofType('signal').filter((m) => m.data.description);
  assert.deepEqual(offers.map((m) => [m.to, m.data.description.type]), [['g1', 'offer'], ['i1', 'offer']]);
  assert.ok(client.messages.indexOf(offers[1]) < client.messages.indexOf(media), 'media after the offers');
  assert.ok(await host.page.evaluate(() => document.querySelector('.tile.local').classList.contains('mic-off')));
});

test('"update-required" and "error" overtake a "joined" still being handled', async (t) => {
  const { server, open } = await scripted(t);
  const host = await open();
  await host.start(config(server));
  const client = await server.client(0);
  await client.next('join');
  const peers = Array.from({ length: 8 }, (_, i) => ({ id: 'p' + i, name: 'Person ' + i, group: 'guest' }));
  client.send({ type: 'joined', selfId: 's1', group: 'guest', peers });
  client.send({ type: 'update-required', message: 'Bitte aktualisieren', url: '/updates/x.zip', hash: 'ff00', size: 1234 });
  client.send({ type: 'error', message: 'Version veraltet' });
  await host.waitFor('error');
  await client.closed;
  await sleep(1500);

  const seq = types(host);
  const i = seq.indexOf('update-required');
  assert.ok(i > seq.indexOf('joined'));
  assert.equal(seq[i + 1], 'error');
  assert.deepEqual(host.ofType('update-required'),
    [{ type: 'update-required', message: 'Bitte aktualisieren', url: '/updates/x.zip', hash: 'ff00', size: 1234 }]);
  assert.deepEqual(host.ofType('error'), [{ type: 'error', message: 'Version veraltet' }]);
  // The interrupted handling emits nothing of its own after the meeting ended.
  assert.deepEqual(seq.filter((x) => ['floor', 'floor-timer', 'closed'].includes(x)), []);
  assert.ok(client.ofType('signal').filter((m) => m.data.description).length < peers.length,
    'offers stop once the meeting has ended');
  assert.equal(await host.page.locator('.tile').count(), 0);
});

test('the end of the connection gives exactly one "error" and no "closed"', async (t) => {
  const { server, join } = await scripted(t);
  const cases = [
    { what: 'server error, then close', act: (c) => { c.send({ type: 'error', message: 'Falscher Code' }); c.close(); }, message: 'Falscher Code' },
    { what: 'server error alone', act: (c) => c.send({ type: 'error', message: 'Meet voll' }), message: 'Meet voll' },
    { what: 'socket dropped', act: (c) => c.close(), message: NO_SERVER },
  ];
  for (const c of cases) {
    const { host, client } = await join({ joined: { peers: [{ id: 'h', name: 'Saal', group: 'admin' }] } });
    const from = host.events.length;
    c.act(client);
    await host.waitFor('error', () => true, { from });
    await client.closed;
    await sleep(1000);
    assert.deepEqual(host.events.slice(from).filter((e) => ['error', 'closed'].includes(e.type)),
      [{ type: 'error', message: c.message }], c.what);
    assert.equal(await host.page.locator('.tile').count(), 0, c.what);
  }
});

test('a socket that never opens gives one "error"', async (t) => {
  const refused = net.createServer();
  await new Promise((resolve) => refused.listen(0, '127.0.0.1', resolve));
  const closedPort = refused.address().port;
  await new Promise((resolve) => refused.close(resolve));

  const { open } = await scripted(t);
  for (const wsUrl of [`ws://127.0.0.1:${closedPort}/ws`, 'kein-websocket-url']) {
    const host = await open();
    await host.start(config({ wsUrl }));
    await host.waitFor('error');
    await sleep(1000);
    assert.deepEqual(host.events.filter((e) => ['error', 'closed', 'joined'].includes(e.type)),
      [{ type: 'error', message: NO_SERVER }], wsUrl);
  }

  // Without the host channel the events go to the console.
  const page = await env.context.newPage();
  t.after(() => page.close());
  const lines = [];
  page.on('console', (m) => lines.push(m.text()));
  await page.goto(env.web.url);
  await page.evaluate(`PV.start(${JSON.stringify({ wsUrl: `ws://127.0.0.1:${closedPort}/ws`, code: 'abc123', displayName: 'A' })}); undefined;`);
  for (let i = 0; i < 100 && !lines.some((l) => l.startsWith('PVEVENT:')); i++) await sleep(100);
  await sleep(500);
  // The device lists come from the capture, before the socket is tried.
  assert.deepEqual(lines.filter((l) => l.startsWith('PVEVENT') && !/"type":"(devices|inputs)"/.test(l)),
    ['PVEVENT:{"type":"error","message":"Keine Verbindung zum Palaverium-Server."}']);
});

test('frames that are not JSON and unknown types change nothing', async (t) => {
  const { join } = await scripted(t);
  const { host, client } = await join({ cfg: { role: 'interpreter' }, joined: { group: 'interpreter' } });
  const from = host.events.length;
  client.sendRaw('kein JSON {');
  client.sendRaw('[1,2,3]');
  client.sendRaw('"text"');
  client.send({ type: 'gibt-es-nicht', wert: 1 });
  client.send({ type: 'pong' });
  client.send({ type: 'notice', message: 'Hinweis vom Server' });
  await host.waitFor('warning', () => true, { from });
  await sleep(300);
  // (the layout report one frame after "joined" may still come in between)
  assert.deepEqual(host.events.slice(from).filter((e) => e.type !== 'layout'), [{ type: 'warning', message: 'Hinweis vom Server' }]);
  const warnings = host.console.filter((m) => m.type === 'warning').map((m) => m.text);
  assert.deepEqual(warnings.filter((w) => w.startsWith('Unbekannte Nachricht')),
    ['Unbekannte Nachricht {"type":"gibt-es-nicht","wert":1}']);
  assert.deepEqual(host.console.filter((m) => m.type === 'error' && !m.text.includes('404')), []);
});

test('signals from unknown members: an offer is answered as "Teilnehmer", the rest is dropped', async (t) => {
  const { join } = await scripted(t);
  const spy = { initScripts: [spyOnPeerConnections] };
  const b = await join({ ...spy, cfg: { displayName: 'Bea', role: 'interpreter' }, joined: { selfId: 'b', group: 'interpreter' } });

  // An answer and a candidate from a member nobody announced are dropped without trace.
  b.client.send({ type: 'signal', from: 'ghost', data: { description: { type: 'answer', sdp: 'v=0\r\n' } } });
  b.client.send({ type: 'signal', from: 'ghost', data: { candidate: { candidate: 'candidate:1 1 udp 1 192.0.2.9 9 typ host', sdpMid: '0' } } });

  // The hall joins with "b" listed; "b" never hears "peer-joined" before the offer.
  const a = await join({ ...spy, cfg: { displayName: 'Saal', role: 'admin' }, waitFor: null,
    joined: { selfId: 'a', group: 'admin', peers: [{ id: 'b', name: 'Bea', group: 'interpreter' }] } });
  relaySignals(a.client, 'a', b.client, 'b');
  relaySignals(b.client, 'b', a.client, 'a');
  const answer = await b.client.next('signal', (m) => m.data.description);
  assert.equal(answer.to, 'a');
  assert.equal(answer.data.description.type, 'answer');
  await b.host.waitUntil(() => document.getElementById('tile-a').dataset.state === 'connected');
  await a.host.waitUntil(() => document.getElementById('tile-b').dataset.state === 'connected');

  let t1 = (await tiles(b.host)).find((x) => x.id === 'tile-a');
  assert.equal(t1.label, 'TeilnehmerGast');
  assert.equal(t1.group, 'guest');
  assert.equal(t1.stateShown, false, 'state text hidden once connected');
  assert.equal(await b.host.page.locator('#tile-ghost').count(), 0);
  assert.deepEqual(await b.host.page.evaluate(() => window.__applied.filter((x) => x.remote === 'answer' || /192\.0\.2\.9/.test(x.candidate || ''))), []);

  // A late "peer-joined" renames nothing and adds nothing, but the own "media" goes out again.
  const mediaBefore = b.client.ofType('media').length;
  b.client.send({ type: 'peer-joined', peer: { id: 'a', name: 'Saal', group: 'admin' } });
  await b.client.next('media', () => b.client.ofType('media').length > mediaBefore);
  t1 = (await tiles(b.host)).find((x) => x.id === 'tile-a');
  assert.equal(t1.label, 'TeilnehmerGast');
  assert.equal(await b.host.page.locator('.tile').count(), 2);
  assert.deepEqual(b.host.last('roster').participants.map((p) => p.name), ['Bea', 'Teilnehmer']);
});

test('candidates before the description are applied after it, in order; a bundled candidate is ignored', async (t) => {
  const { join } = await scripted(t);
  const spy = { initScripts: [spyOnPeerConnections] };
  const withoutCandidates = (d) => ({ type: d.type, sdp: d.sdp.split('\r\n').filter((l) => !l.startsWith('a=candidate')).join('\r\n') });
  const b = await join({ ...spy, cfg: { role: 'interpreter' }, joined: { selfId: 'b', group: 'interpreter' } });
  const a = await join({ ...spy, cfg: { role: 'admin' }, waitFor: null,
    joined: { selfId: 'a', group: 'admin', peers: [{ id: 'b', name: 'Bea', group: 'interpreter' }] } });
  b.client.send({ type: 'peer-joined', peer: { id: 'a', name: 'Saal', group: 'admin' } });

  // The hall learns nothing of b's addresses, so only b's checks to a's candidates can connect.
  relaySignals(b.client, 'b', a.client, 'a', (d) => (d.candidate ? null : { description: withoutCandidates(d.description) }));
  const offer = await a.client.next('signal', (m) => m.data.description);
  await a.client.next('signal', (m) => m.data.candidate);
  await sleep(500);
  const early = a.client.ofType('signal').filter((m) => m.data.candidate).map((m) => m.data.candidate);
  for (const candidate of early) b.client.send({ type: 'signal', from: 'a', data: { candidate } });
  const decoy = { candidate: 'candidate:9 1 udp 2122194687 192.0.2.77 9 typ host', sdpMid: '0', sdpMLineIndex: 0 };
  b.client.send({ type: 'signal', from: 'a', data: { description: withoutCandidates(offer.data.description), candidate: decoy } });
  relaySignals(a.client, 'a', b.client, 'b', (d) => (d.description || early.some((c) => c.candidate === d.candidate.candidate) ? null : d));

  await b.host.waitUntil(() => document.getElementById('tile-a').dataset.state === 'connected');
  const applied = await b.host.page.evaluate(() => window.__applied);
  assert.deepEqual(applied.slice(0, early.length + 1),
    [{ remote: 'offer' }, ...early.map((c) => ({ candidate: c.candidate }))]);
  assert.ok(!applied.some((x) => x.candidate === decoy.candidate), 'the bundled candidate is not used');
});

test('PV.leave while the socket is still connecting', async (t) => {
  // A server that accepts the TCP connection and never answers the upgrade.
  const held = [];
  const silent = net.createServer((socket) => {
    socket.on('data', () => {});
    held.push({ socket, ended: new Promise((resolve) => socket.on('close', resolve)) });
  });
  await new Promise((resolve) => silent.listen(0, '127.0.0.1', resolve));
  t.after(() => new Promise((resolve) => { held.forEach((h) => h.socket.destroy()); silent.close(resolve); }));

  const { open } = await scripted(t);
  const host = await open();
  await host.start(config({ wsUrl: `ws://127.0.0.1:${silent.address().port}/ws` }));
  while (held.length === 0) await sleep(50);
  await host.run('PV.leave();');
  await host.waitFor('closed');
  await held[0].ended; // the page gave up the connection attempt
  await sleep(1000);
  assert.deepEqual(host.texts.filter((x) => /"type":"(closed|error)"/.test(x)), ['{"type":"closed"}']);
});

test('PV.leave while the capture still runs: no join follows, the tracks stop', async (t) => {
  const { server, open } = await scripted(t);
  // The real capture, held back for a second so that the host's leave comes first.
  const slowCapture = () => {
    const md = navigator.mediaDevices;
    const native = md.getUserMedia.bind(md);
    md.getUserMedia = (c) => new Promise((resolve) => setTimeout(resolve, 1000)).then(() => native(c))
      .then((stream) => { window.__captured = stream; return stream; });
  };
  const host = await open({ initScripts: [slowCapture] });
  await host.start(config(server));
  await host.run('PV.leave();');
  await host.waitFor('closed');
  await host.waitUntil(() => window.__captured);
  await sleep(1000);
  assert.equal(server.clients.length, 0, 'no connection to the server');
  assert.deepEqual(await host.page.evaluate(() => window.__captured.getTracks().map((x) => x.readyState)), ['ended', 'ended']);
  assert.deepEqual(types(host), ['closed']);
});

test('room-state messages become their events', async (t) => {
  const { join } = await scripted(t);
  const { host, client } = await join({
    joined: {
      selfId: 'self', group: 'guest', floor: 'g2',
      floorTimer: { running: true, peer: 'g2', durationMs: 90000, remainingMs: 60000 },
      peers: [
        { id: 'h', name: 'Saal', group: 'admin' },
        { id: 'i', name: 'Ida', group: 'interpreter', language: 'en' },
        { id: 'g2', name: 'Gerd', group: 'guest', hand: 1 },
      ],
    },
  });
  assert.deepEqual(host.last('floor-timer'), { type: 'floor-timer', running: true, peer: 'g2', durationMs: 90000, remainingMs: 60000 });
  assert.deepEqual(host.last('floor'), { type: 'floor', peer: 'g2', name: 'Gerd', self: false });
  assert.equal(host.ofType('live').length, 0, 'a page that is not live never reports live');

  const from = host.events.length;
  const script = [
    { type: 'hand', peer: 'self', raised: true },
    { type: 'floor', peer: 'self' },
    { type: 'language', peer: 'fremd', language: 'fr' },
    { type: 'floor-timer', running: true, peer: 'self', durationMs: 30000, remainingMs: 29000 },
    { type: 'floor-timer', running: false, peer: 'self', durationMs: 5, remainingMs: 5 },
    { type: 'interpreter-output', peer: 'self' },
    { type: 'interpreter-output', peer: 'i' },
    { type: 'slow-down', name: 'Ida' },
    { type: 'slow-down-sent' },
    { type: 'reaction', kind: 'kiss' },
    { type: 'reaction', kind: 'heart' },
    { type: 'floor', peer: 'unbekannt' },
    { type: 'notice', message: 'Ende' },
  ];
  script.forEach((m) => client.send(m));
  await host.waitFor('warning', () => true, { from });
  // Routing passes run on their own queue; their events are checked elsewhere.
  const interesting = host.events.slice(from)
    .filter((e) => !['roster', 'layout', 'participants', 'listening', 'routing'].includes(e.type));
  assert.deepEqual(interesting, [
    { type: 'hand', raised: true },
    // The running timer belonged to someone else than the new floor holder: dropped.
    { type: 'floor-timer', running: false, peer: '', durationMs: 0, remainingMs: 0 },
    { type: 'floor', peer: 'self', name: 'Anna Maria', self: true },
    { type: 'language', peer: 'fremd', language: 'fr', self: false },
    { type: 'floor-timer', running: true, peer: 'self', durationMs: 30000, remainingMs: 29000 },
    { type: 'floor-timer', running: false, peer: '', durationMs: 0, remainingMs: 0 },
    { type: 'live', live: true },
    { type: 'live', live: false },
    { type: 'slow-down', name: 'Ida' },
    { type: 'slow-down-sent' },
    { type: 'reaction', kind: 'heart' },
    { type: 'floor', peer: 'unbekannt', name: '', self: false },
    { type: 'warning', message: 'Ende' },
  ]);
  assert.ok(host.texts.includes('{"type":"slow-down-sent"}'));

  // Rosters: the hand shows once announced, and the floor clears it without a "hand" event.
  const rosters = host.events.slice(from).filter((e) => e.type === 'roster');
  assert.equal(rosters[0].participants[0].hand, true);
  assert.equal(rosters[1].participants[0].hand, false);
  assert.equal(rosters[1].floor, 'self');
  assert.deepEqual(rosters[0].participants.map((p) => [p.id, p.hand, p.language]),
    [['self', true, ''], ['h', false, ''], ['i', false, 'en'], ['g2', true, '']]);
  assert.equal(host.last('roster').interpreterOutput, 'i');
  assert.equal(await host.page.evaluate(() => document.getElementById('slowdown').classList.contains('active')), true);
  assert.equal(await host.page.evaluate(() => document.getElementById('live').classList.contains('active')), false);
  assert.equal(await host.page.locator('#reactions > *').count(), 0, 'reactions show only on the presentation screen');

  // Without the hall a guest waits for the stage, its own picture still in the corner.
  const gone = host.events.length;
  client.send({ type: 'peer-left', id: 'h' });
  await host.waitFor('participants', (e) => e.count === 0, { from: gone });
  assert.equal(await host.page.evaluate(() => {
    const empty = document.getElementById('empty');
    return getComputedStyle(empty).display !== 'none' && empty.textContent;
  }), 'Warte auf die Bühne ...');
  const layout = await host.waitFor('layout', () => true, { from: gone });
  assert.deepEqual([layout.visible, layout.self.area, layout.self.right, layout.self.bottom], [[], 0.1, 0.009, 0.017]);
});

test('host commands send exactly their messages', async (t) => {
  const { join } = await scripted(t);
  const { host, client } = await join({ cfg: { role: 'admin' }, joined: { group: 'admin' } });
  // The page announces its media right after the "floor" event; let that land before counting.
  await client.next('media');
  const before = client.messages.length;
  const commands = [
    ['raiseHand', '1', '{"type":"raise-hand","raised":true}'],
    ['raiseHand', '', '{"type":"raise-hand","raised":false}'],
    ['startFloorTimer', '90', '{"type":"floor-timer","action":"start","seconds":90}'],
    ['startFloorTimer', '89.6', '{"type":"floor-timer","action":"start","seconds":90}'],
    ['startFloorTimer', '12.5', '{"type":"floor-timer","action":"start","seconds":13}'],
    ['startFloorTimer', 'neunzig', '{"type":"floor-timer","action":"start","seconds":null}'],
    ['stopFloorTimer', '', '{"type":"floor-timer","action":"stop"}'],
    ['setFloor', 'g"1\\', '{"type":"set-floor","peer":"g\\"1\\\\"}'],
    ['setFloor', '', '{"type":"set-floor","peer":""}'],
    ['setInterpreterOutput', 'i1', '{"type":"set-interpreter-output","peer":"i1"}'],
    ['setInterpreterOutput', '', '{"type":"set-interpreter-output","peer":""}'],
    ['releaseFloor', '', '{"type":"release-floor"}'],
    ['react', 'kiss', null],
    ['react', 'fist', '{"type":"reaction","kind":"fist"}'],
    ['setLanguage', 'en', '{"type":"set-language","language":"en"}'],
  ];
  for (const [name, arg] of commands) await host.call(name, arg);
  await host.run('PV.slowDown();');
  await host.run('PV.setCam(false);');
  await host.run('PV.setMirror(true);');
  await host.run('PV.setMic(false);');
  await client.next('media', (m) => m.mic === false);
  const sent = client.messages.slice(before).map((m) => JSON.stringify(m));
  assert.deepEqual(sent, [
    ...commands.map((c) => c[2]).filter(Boolean),
    '{"type":"slow-down"}',
    '{"type":"media","mic":true,"cam":false,"mirror":false}',
    '{"type":"media","mic":true,"cam":false,"mirror":true}',
    '{"type":"media","mic":false,"cam":false,"mirror":true}',
  ]);
  const own = (await tiles(host)).find((x) => x.classes.includes('local'));
  assert.match(own.classes, /mic-off/);
  assert.match(own.classes, /cam-off/);
  assert.match(own.classes, /mirror/);
  assert.equal(own.avatarShown, true);

  // Outside a meeting nothing goes out.
  await host.run('PV.leave();');
  await host.waitFor('closed');
  const count = client.messages.length;
  await host.call('setFloor', 'x');
  await sleep(300);
  assert.equal(client.messages.length, count);
  assert.equal(client.messages[count - 1].type, 'leave');
});

test('the grid follows the columns × rows table as members come and go', async (t) => {
  const { join } = await scripted(t);
  const { host, client } = await join({ cfg: { role: 'admin' }, joined: { group: 'admin' } });
  const expected = { 1: '1x1', 2: '2x1', 3: '2x2', 4: '2x2', 5: '3x2', 6: '3x2', 7: '3x3', 8: '3x3', 9: '3x3',
    10: '4x3', 11: '4x3', 12: '4x3', 13: '4x4', 14: '4x4', 15: '4x4', 16: '4x4' };
  const measure = () => host.page.evaluate(() => {
    const cs = getComputedStyle(document.getElementById('grid'));
    const tilesInGrid = Array.from(document.querySelectorAll('#grid .tile')).map((x) => x.getBoundingClientRect());
    return {
      grid: cs.gridTemplateColumns.split(' ').length + 'x' + cs.gridTemplateRows.split(' ').length,
      columnsUsed: new Set(tilesInGrid.map((r) => Math.round(r.left))).size,
      rowsUsed: new Set(tilesInGrid.map((r) => Math.round(r.top))).size,
      empty: !document.getElementById('empty').hidden,
    };
  });
  assert.deepEqual(await measure(), { grid: '1x1', columnsUsed: 1, rowsUsed: 1, empty: false });
  for (let n = 2; n <= 16; n++) {
    const from = host.events.length;
    client.send({ type: 'peer-joined', peer: { id: 'p' + n, name: 'Person ' + n, group: 'guest' } });
    await host.waitFor('roster', () => true, { from });
    const m = await measure();
    assert.equal(m.grid, expected[n], `${n} tiles`);
    const [cols, rows] = expected[n].split('x').map(Number);
    assert.equal(m.columnsUsed, Math.min(n, cols), `${n} tiles fill columns in order`);
    assert.equal(m.rowsUsed, Math.ceil(n / cols), `${n} tiles fill rows in order`);
    assert.ok(m.rowsUsed <= rows);
    assert.equal(host.last('participants').count, n);
    assert.equal(host.last('layout').visible.length, n);
  }
  const layout = host.last('layout');
  assert.deepEqual(layout.self, { area: layout.self.area, right: layout.self.right, bottom: layout.self.bottom, left: layout.self.left, top: layout.self.top });
  assert.ok(layout.self.area > 0.04 && layout.self.area < 0.0625, 'a sixteenth of the window, less the gaps');

  // Leaving members take their tiles along; unknown ids change nothing.
  let from = host.events.length;
  client.send({ type: 'peer-left', id: 'p16' });
  client.send({ type: 'peer-left', id: 'niemand' });
  client.send({ type: 'notice', message: 'x' });
  await host.waitFor('warning', () => true, { from });
  assert.equal(await host.page.locator('#tile-p16').count(), 0);
  assert.deepEqual(host.events.slice(from).filter((e) => e.type === 'participants').map((e) => e.count), [15]);
  assert.equal((await measure()).grid, '4x4');
  from = host.events.length;
  for (let n = 15; n >= 5; n--) client.send({ type: 'peer-left', id: 'p' + n });
  await host.waitFor('participants', (e) => e.count === 4, { from });
  assert.equal((await measure()).grid, '2x2');
});

test('tiles: labels, badges, initials, media marks and hidden display members', async (t) => {
  const { join } = await scripted(t);
  const { host, client } = await join({
    cfg: { role: 'interpreter', displayName: 'Ida Irene Iwanowa' },
    joined: {
      group: 'interpreter', displayName: 'Ida',
      peers: [
        { id: 'h', name: 'Saal Eins', group: 'admin' },
        { id: 'g', name: 'anna maria schmidt', group: 'guest' },
        { id: 'x', name: '', group: 'technik' },
        { id: 'y', name: '   ' },
        { id: 'd', name: 'Beamer', group: 'display' },
      ],
    },
  });
  client.send({ type: 'media', from: 'g', mic: false, cam: false, mirror: false });
  client.send({ type: 'media', from: 'h', mic: true, cam: true, mirror: true });
  client.send({ type: 'media', from: 'x', cam: true });
  client.send({ type: 'media', from: 'niemand', mic: false, cam: false });
  client.send({ type: 'notice', message: 'x' });
  await host.waitFor('warning');
  const byId = Object.fromEntries((await tiles(host)).map((x) => [x.id, x]));
  assert.equal(byId['tile-self'].label, 'Ida (Du)Übersetzer');
  assert.equal(byId['tile-self'].stateShown, false, 'own state text never shows');
  assert.equal(byId['tile-h'].label, 'Saal EinsAdmin · Saal');
  assert.match(byId['tile-h'].classes, /mirror/);
  assert.equal(byId['tile-h'].state, 'verbinde ...');
  assert.equal(byId['tile-h'].stateShown, true);
  assert.equal(byId['tile-g'].label, 'anna maria schmidt\u{1F507}Gast');
  assert.equal(byId['tile-g'].muteShown, true);
  assert.equal(byId['tile-g'].avatarShown, true);
  assert.equal(byId['tile-g'].avatar, 'AM');
  assert.equal(byId['tile-x'].badge, 'technik');
  assert.equal(byId['tile-x'].avatar, '?');
  assert.equal(byId['tile-x'].muteShown, true, '"media" without mic reads as muted');
  assert.equal(byId['tile-x'].avatarShown, false);
  assert.equal(byId['tile-y'].avatar, '');
  assert.equal(byId['tile-y'].group, 'guest');
  assert.equal(byId['tile-d'].shown, false);
  assert.equal(byId['tile-self'].avatar, 'I');

  const layout = host.last('layout');
  assert.deepEqual(layout.visible, ['interpreter', 'admin', 'guest', 'technik', 'guest']);
  assert.equal(host.last('participants').count, 5);
  assert.deepEqual(host.last('roster').participants.map((p) => p.id), ['self', 'h', 'g', 'x', 'y']);
  assert.deepEqual(host.last('roster').participants[0],
    { id: 'self', name: 'Ida', group: 'interpreter', self: true, hand: false, language: '' });
});

test('display mode: nothing captured or announced, remote sound off, the floor fills the screen', async (t) => {
  const { join } = await scripted(t);
  const { host, client, join: joinMsg } = await join({
    initScripts: [spyOnCapture, spyOnPeerConnections],
    cfg: { role: 'display', displayName: 'Beamer' },
    joined: { group: 'display', peers: [{ id: 'h', name: 'Saal', group: 'admin' }, { id: 'g', name: 'Gerd', group: 'guest' }] },
  });
  assert.equal(joinMsg.role, 'display');
  client.send({ type: 'peer-joined', peer: { id: 'g2', name: 'Greta', group: 'guest' } });
  client.send({ type: 'floor', peer: 'g' });
  client.send({ type: 'reaction', kind: 'thumbsup' });
  await host.waitFor('reaction');
  await sleep(300);
  assert.deepEqual(await host.page.evaluate(() => window.__captures), []);
  assert.equal(client.ofType('media').length, 0);
  assert.equal(await host.page.locator('.tile.local').count(), 0);
  assert.deepEqual(await host.page.evaluate(() => Array.from(document.querySelectorAll('.tile video')).map((v) => v.muted)),
    [true, true, true]);
  // Receive-only transceivers carry the others' media to a member without own media.
  assert.deepEqual(await host.page.evaluate(() => window.__pcs.map((pc) => pc.getTransceivers().map((x) => x.receiver.track.kind + ':' + x.direction))),
    [['audio:recvonly', 'video:recvonly'], ['audio:recvonly', 'video:recvonly'], ['audio:recvonly', 'video:recvonly']]);

  assert.equal(await host.page.evaluate(() => document.body.classList.contains('floor-view')), true);
  const layout = host.last('layout');
  assert.equal(layout.self, null);
  assert.equal(layout.guestView, false);
  assert.deepEqual(layout.floor, { name: 'Gerd', area: 1, right: 0, bottom: 0, left: 0, top: 0 });
  const look = await host.page.evaluate(() => {
    const tile = document.getElementById('tile-g');
    const label = tile.querySelector('.name').getBoundingClientRect();
    return {
      fit: getComputedStyle(tile.querySelector('video')).objectFit,
      labelRight: Math.round(innerWidth - label.right),
      labelBottom: Math.round(innerHeight - label.bottom),
      font: parseFloat(getComputedStyle(tile.querySelector('.name')).fontSize),
    };
  });
  assert.equal(look.fit, 'contain');
  assert.equal(look.labelRight, Math.round(0.02 * 1280));
  assert.equal(look.labelBottom, Math.round(0.03 * 720));
  assert.ok(Math.abs(look.font - 0.032 * 720) < 0.5);
  assert.deepEqual(host.last('reaction'), { type: 'reaction', kind: 'thumbsup' });
});
