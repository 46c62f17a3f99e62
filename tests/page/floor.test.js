'use strict';
// Floor, speaking-time bar, reactions and the two indicator dots, against a scripted server.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { openEnvironment, scriptedMeet } = require('./support.js');

let env;
before(async () => { env = await openEnvironment(); });
after(async () => { await env.close(); });

const scripted = (t) => scriptedMeet(t, env);

// The page's monotonic clock stands still unless the test moves it.
function frozenClock() {
  let now = 1e6;
  performance.now = () => now;
  window.__setClock = (t) => { now = t; };
}

// Host messages with the page's wall-clock time of posting.
function stampEvents() {
  window.__posted = [];
  const post = window.chrome.webview.postMessage;
  window.chrome.webview.postMessage = (text) => {
    window.__posted.push({ at: Date.now(), type: JSON.parse(text).type });
    post(text);
  };
}

// Additions to and removals from the reactions layer, and class changes of the dots.
function watchIndicators() {
  window.__log = [];
  document.addEventListener('DOMContentLoaded', () => {
    new MutationObserver((records) => {
      for (const r of records) {
        for (const n of r.addedNodes) window.__log.push({ at: Date.now(), op: '+', kind: n.dataset.kind });
        for (const n of r.removedNodes) window.__log.push({ at: Date.now(), op: '-', kind: n.dataset.kind });
      }
    }).observe(document.getElementById('reactions'), { childList: true });
    new MutationObserver(() => {
      window.__log.push({ at: Date.now(), op: 'slowdown', active: document.getElementById('slowdown').classList.contains('active') });
    }).observe(document.getElementById('slowdown'), { attributes: true, attributeFilter: ['class'] });
  });
}

const PEERS = [
  { id: 'g1', name: 'Gerd', group: 'guest' },
  { id: 'i1', name: 'Ida', group: 'interpreter' },
];

function bar(host, id) {
  return host.page.evaluate((tileId) => {
    const all = Array.from(document.querySelectorAll('.floor-timer')).map((b) => b.closest('.tile').id);
    const b = document.querySelector('#' + tileId + ' .floor-timer');
    if (!b) return { all };
    return {
      all,
      label: b.querySelector('.label').textContent,
      width: parseFloat(b.querySelector('.fill').style.width),
      warn: b.classList.contains('warn'),
      over: b.classList.contains('over'),
    };
  }, 'tile-' + id);
}

async function barAt(host, clock, label) {
  await host.page.evaluate((t) => window.__setClock(t), clock);
  await host.waitUntil((l) => {
    const b = document.querySelector('.floor-timer .label');
    return b && b.textContent === l;
  }, label);
  return bar(host, 'g1');
}

test('remaining-time label', async (t) => {
  const { join } = await scripted(t);
  const { host, client } = await join({ initScripts: [frozenClock], joined: { peers: PEERS, group: 'admin', floor: 'g1' } });
  const rows = [[61000, '1:01'], [60001, '1:01'], [59000, '0:59'], [1, '0:01'], [0, '0:00'], [600000, '10:00'],
    [-5, '0:00']];
  for (const [ms, label] of rows) {
    const from = host.events.length;
    client.send({ type: 'floor-timer', running: true, peer: 'g1', durationMs: 600000, remainingMs: ms });
    await host.waitFor('floor-timer', (e) => e.remainingMs === ms, { from });
    assert.equal((await bar(host, 'g1')).label, label, `${ms} ms`);
  }
});

test('speaking-time bar: colours and label over time, dropped on a change of floor, shown to a newcomer', async (t) => {
  const { join } = await scripted(t);
  const { host, client } = await join({ initScripts: [frozenClock], joined: { peers: PEERS, group: 'admin', floor: 'g1' } });
  assert.deepEqual(host.last('floor'), { type: 'floor', peer: 'g1', name: 'Gerd', self: false });
  assert.equal(await host.page.evaluate(() => document.getElementById('tile-g1').classList.contains('floor')), true);

  client.send({ type: 'floor-timer', running: true, peer: 'g1', durationMs: 90000, remainingMs: 90000 });
  assert.deepEqual(await host.waitFor('floor-timer', (e) => e.running),
    { type: 'floor-timer', running: true, peer: 'g1', durationMs: 90000, remainingMs: 90000 });
  const rows = [
    [0, { label: '1:30', width: 100, warn: false, over: false }],
    [59999, { label: '0:31', width: 33.33, warn: false, over: false }],
    [60000, { label: '0:30', width: 33.33, warn: true, over: false }],
    [89999, { label: '0:01', width: 0, warn: true, over: false }],
    [90000, { label: '0:00', width: 0, warn: false, over: true }],
    [200000, { label: '0:00', width: 0, warn: false, over: true }],
  ];
  for (const [elapsed, want] of rows) {
    assert.deepEqual(await barAt(host, 1e6 + elapsed, want.label), { all: ['tile-g1'], ...want }, `${elapsed} ms`);
  }

  // A newcomer counts the remaining time on its own clock.
  const late = await join({ initScripts: [frozenClock], joined: { peers: PEERS, group: 'interpreter', floor: 'g1',
    floorTimer: { running: true, peer: 'g1', durationMs: 90000, remainingMs: 45000 } } });
  assert.deepEqual(late.host.last('floor-timer'), { type: 'floor-timer', running: true, peer: 'g1', durationMs: 90000, remainingMs: 45000 });
  assert.equal((await bar(late.host, 'g1')).label, '0:45');

  // Another floor holder: the bar goes at once, without a "floor-timer" message.
  const from = host.events.length;
  client.send({ type: 'floor', peer: 'i1' });
  await host.waitFor('floor', () => true, { from });
  assert.deepEqual(host.events.slice(from).filter((e) => e.type === 'floor' || e.type === 'floor-timer'), [
    { type: 'floor-timer', running: false, peer: '', durationMs: 0, remainingMs: 0 },
    { type: 'floor', peer: 'i1', name: 'Ida', self: false },
  ]);
  assert.deepEqual(await bar(host, 'g1'), { all: [] });
});

for (const fallback of [false, true]) {
  test(`presentation screen: floor view and bar sized by the tile${fallback ? ' (measured tile size)' : ''}`, async (t) => {
    const { join } = await scripted(t);
    const initScripts = [frozenClock];
    if (fallback) initScripts.push(() => { CSS.supports = () => false; });
    const { host, client } = await join({ cfg: { role: 'display' }, initScripts,
      joined: { peers: PEERS, group: 'display', floor: 'g1' } });
    assert.equal(await host.page.evaluate(() => document.body.classList.contains('floor-view')), true);
    client.send({ type: 'floor-timer', running: true, peer: 'g1', durationMs: 60000, remainingMs: 60000 });
    await host.waitFor('layout', (e) => e.timer);
    const look = await host.page.evaluate(() => {
      const tile = document.getElementById('tile-g1').getBoundingClientRect();
      const b = document.querySelector('.floor-timer');
      return { tileHeight: tile.height, barHeight: b.getBoundingClientRect().height,
        fontSize: parseFloat(getComputedStyle(b.querySelector('.label')).fontSize),
        measured: document.getElementById('tile-g1').style.getPropertyValue('--tile-h') };
    });
    assert.equal(look.measured !== '', fallback);
    assert.ok(Math.abs(look.fontSize - Math.max(12, look.tileHeight * 0.023)) < 0.1, JSON.stringify(look));
    assert.ok(Math.abs(look.barHeight - Math.max(16, look.tileHeight * 0.03)) < 0.5, JSON.stringify(look));

    // A floor for an id nobody knows: no floor view, empty name.
    client.send({ type: 'floor', peer: 'zz' });
    assert.deepEqual(await host.waitFor('floor', (e) => e.peer === 'zz'), { type: 'floor', peer: 'zz', name: '', self: false });
    assert.equal(await host.page.evaluate(() => document.body.classList.contains('floor-view')
      || !!document.querySelector('.tile.floor')), false);
  });
}

test('reactions: three kinds, shown only on the presentation screen, at most 40, gone after 1500 ms', async (t) => {
  const { join } = await scripted(t);
  // Without the animation no end notice comes, so only the clean-up timer removes them.
  const noAnimation = () => document.addEventListener('DOMContentLoaded', () => {
    const style = document.createElement('style');
    style.textContent = '.reaction { animation: none !important; }';
    document.head.append(style);
  });
  const display = await join({ cfg: { role: 'display' }, initScripts: [watchIndicators, noAnimation],
    joined: { group: 'display' } });
  const guest = await join({ initScripts: [watchIndicators], joined: { group: 'guest' } });

  const sent = [...Array(40).fill('heart'), 'confetti', ...Array(5).fill('fist'), 'thumbsup'];
  for (const { client } of [display, guest]) for (const kind of sent) client.send({ type: 'reaction', kind });
  for (const { host } of [display, guest]) {
    await new Promise((resolve) => {
      const check = () => (host.ofType('reaction').length === 46 ? resolve() : setTimeout(check, 50));
      check();
    });
    assert.deepEqual(host.ofType('reaction').map((e) => e.kind), sent.filter((k) => k !== 'confetti'));
  }
  assert.deepEqual(await guest.host.page.evaluate(() => window.__log), []);

  await display.host.waitUntil(() => document.getElementById('reactions').children.length === 0);
  const log = await display.host.page.evaluate(() => window.__log);
  let count = 0;
  let most = 0;
  const removedFirst = [];
  for (const entry of log) {
    count += entry.op === '+' ? 1 : -1;
    most = Math.max(most, count);
    if (entry.op === '-' && removedFirst.length < 6) removedFirst.push(entry.kind);
  }
  assert.equal(most, 40);
  assert.equal(log.filter((e) => e.op === '+').length, 46);
  // The 41st reaction pushed out the oldest ones, all hearts.
  assert.deepEqual(removedFirst, Array(6).fill('heart'));
  const adds = log.filter((e) => e.op === '+');
  const lastAdd = adds[adds.length - 1];
  const lastRemove = log[log.length - 1];
  assert.ok(lastRemove.at - lastAdd.at >= 1490, `removed after ${lastRemove.at - lastAdd.at} ms`);
});

test('slow-down dot restarts with each signal; live dot reports only changes', async (t) => {
  const { join } = await scripted(t);
  const { host, client } = await join({ initScripts: [stampEvents, watchIndicators], joined: { group: 'interpreter' } });
  for (let i = 0; i < 3; i++) {
    client.send({ type: 'slow-down', name: 'Ida' });
    await host.waitFor('slow-down', () => host.ofType('slow-down').length === i + 1);
    if (i < 2) await new Promise((r) => setTimeout(r, 1000));
  }
  assert.deepEqual(host.last('slow-down'), { type: 'slow-down', name: 'Ida' });
  await host.waitUntil(() => !document.getElementById('slowdown').classList.contains('active'), undefined, 15000);
  const posted = await host.page.evaluate(() => window.__posted.filter((p) => p.type === 'slow-down'));
  const offs = (await host.page.evaluate(() => window.__log)).filter((e) => e.op === 'slowdown' && !e.active);
  assert.equal(offs.length, 1);
  assert.ok(offs[0].at - posted[2].at >= 5990, `off ${offs[0].at - posted[2].at} ms after the last signal`);

  for (const peer of ['self', 'self', 'x', '', 'self']) client.send({ type: 'interpreter-output', peer });
  await host.waitFor('roster', (e) => e.interpreterOutput === 'self', { from: host.events.length - 1 });
  await host.waitFor('live', () => host.ofType('live').length === 3);
  assert.deepEqual(host.ofType('live').map((e) => e.live), [true, false, true]);
  assert.equal(await host.page.evaluate(() => document.getElementById('live').classList.contains('active')), true);
});
