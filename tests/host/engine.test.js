'use strict';
// The hall's page and the presentation screen's page in the client's own engine (Qt WebEngine,
// an older Chromium), the interpreter and a guest in current Chromium, on the reference
// server: the paths the page takes only where the engine lacks a feature.
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { startServer } = require('../support/server.js');
const { EnginePage } = require('../support/engine-page.js');
const { openEnvironment } = require('../page/support.js');

const ENGINE_ENV = { QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu --use-fake-device-for-media-stream=fps=5' };

let env;
after(async () => { if (env) await env.close(); });

// Geometry of the speaking-time bar on a tile, once the tile's height has been measured.
function barGeometry(tileId) {
  const tile = document.getElementById(tileId);
  const bar = tile && tile.querySelector('.floor-timer');
  if (!bar || !tile.style.getPropertyValue('--tile-h')) return null;
  const t = tile.getBoundingClientRect();
  const b = bar.getBoundingClientRect();
  const label = bar.querySelector('.label');
  return {
    tile: { width: t.width, height: t.height },
    bar: { width: b.width, height: b.height },
    inside: b.left >= t.left && b.right <= t.right && b.top >= t.top && b.bottom <= t.bottom,
    tileHeightVar: tile.style.getPropertyValue('--tile-h'),
    labelText: label.textContent,
    labelFontPx: parseFloat(getComputedStyle(label).fontSize),
  };
}

// Records what enters the reactions layer and when the layer is empty again.
function watchReactions() {
  window.__reactions = [];
  new MutationObserver((records) => {
    for (const r of records) {
      for (const n of r.addedNodes) {
        const box = n.getBoundingClientRect();
        window.__reactions.push({ kind: n.dataset.kind, text: n.textContent, width: box.width, height: box.height,
          animation: getComputedStyle(n).animationName });
      }
      for (const n of r.removedNodes) window.__reactions.push({ removed: n.dataset.kind });
    }
  }).observe(document.getElementById('reactions'), { childList: true });
  return true;
}

test('hall and presentation screen in the client\'s engine', { timeout: 600000 }, async (t) => {
  const server = await startServer();
  env = await openEnvironment();
  const pages = [];
  t.after(async () => {
    for (const p of pages) await p.close();
    await server.stop();
  });
  const join = async (host, cfg) => {
    pages.push(host);
    await host.start({ wsUrl: server.wsUrl, code: 'engine-1', ...cfg });
    await host.waitFor('floor', () => true, { timeout: 90000 }).catch((err) => {
      throw new Error(cfg.displayName + ': ' + JSON.stringify(host.ofType('error')) + ' ' + err.message);
    });
    return host;
  };

  const hall = await join(await EnginePage.open({ role: 'admin', env: ENGINE_ENV }),
    { displayName: 'Saal', role: 'admin', hallLanguage: 'de' });
  // The engine's own gaps, which the page works around below.
  assert.deepEqual(await hall.evaluate(() => ({
    contextSink: typeof AudioContext.prototype.setSinkId,
    elementSink: typeof HTMLMediaElement.prototype.setSinkId,
    containerQueries: CSS.supports('container-type', 'size'),
  })), { contextSink: 'undefined', elementSink: 'function', containerQueries: false });

  const ida = await join(await env.open(), { displayName: 'Ida', role: 'interpreter', camDevice: 'none' });
  const gerd = await join(await env.open(), { displayName: 'Gerd', role: 'guest' });
  const display = await join(await EnginePage.open({ role: 'admin', env: ENGINE_ENV }),
    { displayName: 'Beamer', role: 'display' });
  const id = (host) => host.ofType('roster')[0].participants[0].id;

  // The hall sees both members; the presentation screen is left out of its roster.
  const roster = await hall.waitFor('roster', (e) => e.participants.length === 3, { timeout: 60000 });
  assert.deepEqual(roster.participants.map((p) => [p.name, p.group, p.self]),
    [['Saal', 'admin', true], ['Ida', 'interpreter', false], ['Gerd', 'guest', false]]);

  // The engine's fake output devices reach the hall's device list.
  const devices = await hall.waitFor('devices', (e) => e.outputs.length >= 2, { timeout: 60000 });
  assert.ok(devices.outputs.every((d) => d.id && d.label), JSON.stringify(devices.outputs));
  const output = devices.outputs[devices.outputs.length - 1].id;

  // Interpreter output without AudioContext.setSinkId: played through an audio element.
  await hall.call('setInterpreterOutput', id(ida));
  await hall.call('setInterpreterDevice', output);
  const routing = await hall.waitFor('routing', (e) => e.active && e.device === output, { timeout: 60000 })
    .catch((err) => { throw new Error(JSON.stringify(hall.ofType('routing')) + ' ' + err.message); });
  assert.deepEqual([routing.peer, routing.peerName, routing.interpreterOutputActive, routing.error],
    [id(ida), 'Ida', true, '']);

  // Floor and speaking time for Gerd: the bar on his tile, sized from the tile by the
  // page's ResizeObserver, on the hall and on the presentation screen.
  await hall.call('setFloor', id(gerd));
  await gerd.waitFor('floor', (e) => e.self, { timeout: 30000 });
  for (const host of [hall, display]) await host.waitFor('floor', (e) => e.peer === id(gerd) && e.name === 'Gerd');
  await hall.call('startFloorTimer', '90');
  for (const host of [hall, display]) {
    const timer = await host.waitFor('floor-timer', (e) => e.running, { timeout: 30000 });
    assert.deepEqual([timer.peer, timer.durationMs], [id(gerd), 90000]);
    const bar = await host.waitUntil(barGeometry, 'tile-' + id(gerd), 30000);
    assert.ok(bar.inside && bar.bar.width > 0.4 * bar.tile.width && bar.bar.height >= 16, JSON.stringify(bar));
    assert.equal(parseFloat(bar.tileHeightVar), bar.tile.height, JSON.stringify(bar));
    assert.equal(bar.labelFontPx, Math.max(12, bar.tile.height * 0.023), JSON.stringify(bar));
    assert.match(bar.labelText, /^1:(2\d|30)$/);
  }

  // Gerd's reactions float up on the presentation screen, and go again.
  await display.evaluate(watchReactions);
  await gerd.call('react', 'heart');
  assert.deepEqual(await display.waitFor('reaction', () => true, { timeout: 30000 }), { type: 'reaction', kind: 'heart' });
  const seen = await display.waitUntil(() => window.__reactions.some((r) => r.removed) && window.__reactions, undefined, 10000);
  assert.equal(seen.length, 2, JSON.stringify(seen));
  assert.equal(seen[0].kind, 'heart');
  assert.ok(seen[0].width > 0 && seen[0].height > 0 && seen[0].animation === 'pv-float', JSON.stringify(seen));
  assert.equal(seen[1].removed, 'heart');
  assert.deepEqual(display.ofType('error'), []);
  assert.deepEqual(hall.ofType('error'), []);
});
