'use strict';
// One meet on the reference signalling server: the hall, an interpreter, two guests and
// the presentation screen, each in its own page of one browser.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startServer } = require('../support/server.js');
const { openEnvironment, tiles } = require('./support.js');

const W = 1280; // the browser's default viewport
const H = 720;
const r3 = (x) => Math.round(x * 1000) / 1000;

// The rect of the layout report for a box given in CSS pixels.
function rect(left, top, width, height) {
  return { area: r3((width * height) / (W * H)), right: r3((W - left - width) / W), bottom: r3((H - top - height) / H),
    left: r3(left / W), top: r3(top / H) };
}

// Cell (column, row) of an even grid with 8 px gaps and 8 px padding.
function cell(columns, rows, column, row) {
  const w = (W - 16 - 8 * (columns - 1)) / columns;
  const h = (H - 16 - 8 * (rows - 1)) / rows;
  return rect(8 + column * (w + 8), 8 + row * (h + 8), w, h);
}

let env;
let server;
const m = {}; // member name → { host, id }

before(async () => {
  server = await startServer();
  env = await openEnvironment();
  const members = [
    ['hall', { displayName: 'Saal Eins', role: 'admin', hallLanguage: 'de', clientOs: 'linux', clientHash: '' }],
    ['interpreter', { displayName: 'Ida', role: 'interpreter', clientOs: 'linux' }],
    ['guest1', { displayName: 'Gerd Gast', role: 'guest', selfPosition: 'top-left', clientOs: 'linux' }],
    ['guest2', { displayName: 'greta', role: 'guest', clientOs: 'linux' }],
    ['display', { displayName: 'Beamer', role: 'display', mirror: false }],
  ];
  for (const [name, cfg] of members) {
    const host = await env.open();
    await host.start({ wsUrl: server.wsUrl, code: 'saal-2024', ...cfg });
    await host.waitFor('floor');
    m[name] = { host, id: host.ofType('roster')[0].participants[0].id };
  }
});

after(async () => {
  await env.close();
  await server.stop();
});

const remoteIds = (self) => Object.keys(m).filter((n) => n !== self).map((n) => m[n].id);

test('every pair connects', { timeout: 120000 }, async () => {
  for (const [name, { host }] of Object.entries(m)) {
    await host.waitUntil((ids) => ids.every((id) => {
      const tile = document.getElementById('tile-' + id);
      return tile && tile.dataset.state === 'connected';
    }), remoteIds(name), 90000);
  }
});

test('joined, roster and floor arrive in order and shape', () => {
  for (const [name, { host, id }] of Object.entries(m)) {
    const seq = host.events.map((e) => e.type);
    const joined = host.events.find((e) => e.type === 'joined');
    assert.deepEqual(Object.keys(joined), ['type', 'roomId', 'created', 'group', 'hallLanguage'], name);
    assert.equal(joined.created, name === 'hall', name);
    assert.equal(joined.group, { hall: 'admin', guest1: 'guest', guest2: 'guest' }[name] || name, name);
    assert.equal(joined.hallLanguage, 'de', name);
    assert.ok(joined.roomId.length > 0);
    assert.ok(seq.indexOf('joined') < seq.indexOf('roster'), name);
    assert.ok(seq.indexOf('joined') < seq.indexOf('floor'), name);
    assert.deepEqual(host.ofType('floor')[0], { type: 'floor', peer: '', name: '', self: false }, name);
    assert.deepEqual(host.ofType('floor-timer')[0], { type: 'floor-timer', running: false, peer: '', durationMs: 0, remainingMs: 0 });
    for (const roster of host.ofType('roster')) {
      assert.equal(roster.participants[0].id, id, name);
      assert.equal(roster.participants[0].self, true);
      assert.ok(roster.participants.slice(1).every((p) => !p.self && p.group !== 'display'), name);
    }
    assert.equal(host.ofType('error').length, 0, name);
  }
  // The hall's latest roster lists everyone but the presentation screen, in joining order.
  assert.deepEqual(m.hall.host.last('roster').participants.map((p) => [p.name, p.group]),
    [['Saal Eins', 'admin'], ['Ida', 'interpreter'], ['Gerd Gast', 'guest'], ['greta', 'guest']]);
  assert.deepEqual(m.display.host.last('roster').participants.map((p) => p.name),
    ['Beamer', 'Saal Eins', 'Ida', 'Gerd Gast', 'greta']);
});

test('grids, labels and badges of the hall, the interpreter and the presentation screen', async () => {
  for (const name of ['hall', 'interpreter', 'display']) {
    const { host } = m[name];
    const layout = host.last('layout');
    assert.equal(host.last('participants').count, 4, name);
    assert.equal(layout.guestView, false);
    assert.deepEqual(layout.visible, name === 'display'
      ? ['admin', 'interpreter', 'guest', 'guest']
      : { hall: ['admin', 'interpreter', 'guest', 'guest'], interpreter: ['interpreter', 'admin', 'guest', 'guest'] }[name], name);
    assert.deepEqual(layout.self, name === 'display' ? null : cell(2, 2, 0, 0), name);
    const displayTile = (await tiles(host)).find((x) => x.id === 'tile-' + m.display.id);
    if (name !== 'display') assert.equal(displayTile.shown, false, 'the presentation screen has no visible tile');
  }
  assert.deepEqual(m.hall.host.last('layout').labels, ['Saal Eins (Du)Admin · Saal', 'IdaÜbersetzer', 'Gerd GastGast', 'gretaGast']);
  assert.deepEqual(m.display.host.last('layout').labels, ['Saal EinsAdmin · Saal', 'IdaÜbersetzer', 'Gerd GastGast', 'gretaGast']);
  const hallTiles = await tiles(m.hall.host);
  assert.deepEqual(hallTiles.map((x) => x.avatar), ['SE', 'I', 'GG', 'G', 'B']);
  assert.ok(hallTiles.every((x) => !x.avatarShown && !x.muteShown), 'everyone sends sound and picture');
});

test('guest view: the stage alone in the grid, the own picture in each corner', async () => {
  const { host } = m.guest1;
  let layout = host.last('layout');
  assert.equal(layout.guestView, true);
  assert.deepEqual(layout.visible, ['admin']);
  assert.deepEqual(layout.labels, ['Saal Eins'], 'no "Admin · Saal" for guests');
  assert.equal(host.last('participants').count, 1);
  assert.equal(layout.floor, null);
  const shown = (await tiles(host)).filter((x) => x.shown).map((x) => x.id);
  assert.deepEqual(shown, ['tile-' + m.guest1.id, 'tile-' + m.hall.id]);
  assert.deepEqual(await host.page.evaluate((id) => {
    const r = document.getElementById('tile-' + id).getBoundingClientRect();
    return [r.left, r.top, r.width, r.height];
  }, m.hall.id), [8, 8, W - 16, H - 16], 'the stage fills the grid');

  const w = 0.316 * W;
  const h = 0.316 * H;
  const corners = {
    'top-left': rect(12, 12, w, h),
    'bottom-right': rect(W - 12 - w, H - 12 - h, w, h),
    'bottom-left': rect(12, H - 12 - h, w, h),
    'top-right': rect(W - 12 - w, 12, w, h),
    'top-center': rect((W - w) / 2, 12, w, h),
    'bottom-center': rect((W - w) / 2, H - 12 - h, w, h),
    'mitte': rect(W - 12 - w, H - 12 - h, w, h), // unknown: lower right
    '': rect(W - 12 - w, H - 12 - h, w, h),
  };
  assert.deepEqual(layout.self, corners['top-left'], 'selfPosition of the start configuration');
  for (const [position, expected] of Object.entries(corners)) {
    const from = host.events.length;
    await host.call('setSelfPosition', position);
    layout = await host.waitFor('layout', () => true, { from });
    assert.deepEqual(layout.self, expected, position);
    assert.equal(expected.area, 0.1);
  }
  const look = await host.page.evaluate(() => {
    const s = getComputedStyle(document.querySelector('.tile.local'));
    return [s.position, s.zIndex, s.borderTopWidth, s.borderTopColor, s.boxShadow];
  });
  assert.deepEqual(look, ['fixed', '5', '2px', 'rgba(255, 255, 255, 0.7)', 'rgba(0, 0, 0, 0.6) 0px 4px 18px 0px']);
});

test('media switches, hand, language and floor travel through the server', async () => {
  await m.guest2.host.run('PV.setMic(false);');
  await m.guest1.host.run('PV.setCam(false);');
  await m.guest1.host.call('raiseHand', '1');
  await m.interpreter.host.call('setLanguage', 'en');
  await m.guest1.host.waitFor('hand', (e) => e.raised);
  await m.hall.host.waitUntil((ids) => document.querySelector('#tile-' + ids[0]).classList.contains('mic-off')
    && document.querySelector('#tile-' + ids[1]).classList.contains('cam-off'), [m.guest2.id, m.guest1.id]);
  const byId = Object.fromEntries((await tiles(m.hall.host)).map((x) => [x.id, x]));
  assert.equal(byId['tile-' + m.guest2.id].muteShown, true);
  assert.equal(byId['tile-' + m.guest2.id].label, 'greta\u{1F507}Gast');
  assert.equal(byId['tile-' + m.guest1.id].avatarShown, true);

  await m.hall.host.waitFor('language', (e) => e.peer === m.interpreter.id && e.language === 'en' && !e.self);
  await m.interpreter.host.waitFor('language', (e) => e.self && e.language === 'en');
  const { participants: roster } = await m.hall.host.waitFor('roster', (e) => e.participants.length === 4
    && e.participants[1].language === 'en' && e.participants[2].hand);
  assert.deepEqual(roster.map((p) => [p.name, p.hand, p.language]),
    [['Saal Eins', false, ''], ['Ida', false, 'en'], ['Gerd Gast', true, ''], ['greta', false, '']]);

  await m.hall.host.call('setFloor', m.guest1.id);
  const floor = { peer: m.guest1.id, name: 'Gerd Gast' };
  for (const [name, { host }] of Object.entries(m)) {
    assert.deepEqual(await host.waitFor('floor', (e) => e.peer === m.guest1.id),
      { type: 'floor', ...floor, self: name === 'guest1' }, name);
  }
  assert.equal(m.guest1.host.last('roster').participants[0].hand, false, 'the floor clears the own hand');
  assert.deepEqual(m.hall.host.last('layout').floor, { name: 'Gerd Gast', ...cell(2, 2, 0, 1) });
  await m.display.host.waitUntil(() => document.body.classList.contains('floor-view'));
  assert.deepEqual(m.display.host.last('layout').floor, { name: 'Gerd Gast', ...rect(0, 0, W, H) });
  // Another guest's tile is not displayed to a guest: it measures 0 by 0 at the origin.
  assert.deepEqual(m.guest2.host.last('layout').floor, { name: 'Gerd Gast', area: 0, right: 1, bottom: 1, left: 0, top: 0 });
});

test('leaving gives "closed" without "error"; the others lose the tile', async () => {
  const { host } = m.guest2;
  await host.run('PV.leave();');
  await host.waitFor('closed');
  assert.equal(host.ofType('error').length, 0);
  assert.equal(await host.page.locator('.tile').count(), 0);
  for (const name of ['hall', 'interpreter', 'guest1', 'display']) {
    const other = m[name].host;
    await other.waitUntil((id) => !document.getElementById('tile-' + id), m.guest2.id);
    assert.ok(!other.last('roster').participants.some((p) => p.id === m.guest2.id), name);
  }
  assert.equal(m.hall.host.last('participants').count, 3);
  assert.deepEqual(m.hall.host.last('layout').visible, ['admin', 'interpreter', 'guest']);

  for (const name of ['interpreter', 'guest1', 'display', 'hall']) {
    await m[name].host.run('PV.leave();');
    await m[name].host.waitFor('closed');
    assert.equal(m[name].host.ofType('error').length, 0, name);
  }
});
