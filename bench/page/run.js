'use strict';
// Meeting-page benchmark, in one headless Chromium on loopback:
//  1. mesh set-up: time from the hall's PV.start to every pair "connected" for meets of
//     2, 4 and 6 members, against a baseline measured in the same run: one bare
//     RTCPeerConnection pair (with the same fake capture) connected inside one page;
//  2. the server's relay time (join round trip, one relayed signal), for the budget;
//  3. the page's own script time per layout pass with 8 tiles.
// Run: cmake --build <dir> --target bench-page, or
//      PALAVERIUM_BUILD_DIR=<dir> node bench/page/run.js   (BENCH_REPEAT=n, default 3;
//      BENCH_NO_CAMERA=1 joins every member and the baseline without camera, to see how much
//      of the time the video encoders take on a small machine)
const WebSocket = require('ws');
const { launchChromium } = require('../../tests/support/browser.js');
const { startPageServer } = require('../../tests/support/page-server.js');
const { startServer } = require('../../tests/support/server.js');
const { HostedPage } = require('../../tests/support/hosted-page.js');
const { ScriptedServer } = require('../../tests/support/scripted-server.js');

const REPEAT = Number(process.env.BENCH_REPEAT || 3);
const SIZES = [2, 4, 6];
const LAYOUT_PASSES = 500;
const NO_CAMERA = process.env.BENCH_NO_CAMERA === '1';

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => x.toFixed(1).padStart(8) + ' ms';

// Notes the wall-clock time at which each peer connection of the page first connects.
function recordConnections() {
  window.__connectedAt = [];
  const Native = window.RTCPeerConnection;
  window.RTCPeerConnection = class extends Native {
    constructor(...args) {
      super(...args);
      const entry = { at: null };
      window.__connectedAt.push(entry);
      this.addEventListener('connectionstatechange', () => {
        if (this.connectionState === 'connected' && entry.at === null) entry.at = Date.now();
      });
    }
  };
}

// One bare pair inside one page: capture, offer/answer and candidates handed over directly.
// Both ends send the captured tracks, as two members do.
async function bareTwoPeerConnections(noCamera) {
  const t0 = performance.now();
  const stream = await navigator.mediaDevices.getUserMedia(
    { audio: true, video: noCamera ? false : { width: { ideal: 1280 }, height: { ideal: 720 } } });
  const a = new RTCPeerConnection();
  const b = new RTCPeerConnection();
  a.onicecandidate = (e) => e.candidate && b.addIceCandidate(e.candidate);
  b.onicecandidate = (e) => e.candidate && a.addIceCandidate(e.candidate);
  stream.getTracks().forEach((t) => { a.addTrack(t, stream); b.addTrack(t, stream); });
  const connected = (pc) => new Promise((resolve) => {
    const check = () => pc.connectionState === 'connected' && resolve();
    pc.addEventListener('connectionstatechange', check);
    check();
  });
  await a.setLocalDescription(await a.createOffer());
  await b.setRemoteDescription(a.localDescription);
  await b.setLocalDescription(await b.createAnswer());
  await a.setRemoteDescription(b.localDescription);
  await Promise.all([connected(a), connected(b)]);
  const elapsed = performance.now() - t0;
  a.close();
  b.close();
  stream.getTracks().forEach((t) => t.stop());
  return elapsed;
}

// A fresh page each time, as every member has: its first capture is part of the cost.
async function baseline(context, url) {
  const times = [];
  for (let i = 0; i < REPEAT; i++) {
    const page = await context.newPage();
    await page.goto(url);
    times.push(await page.evaluate(bareTwoPeerConnections, NO_CAMERA));
    await page.close();
  }
  return median(times);
}

function openSocket(url) {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(url);
    const inbox = [];
    const waiters = [];
    socket.on('message', (data) => {
      const msg = JSON.parse(String(data));
      const i = waiters.findIndex((w) => w.type === msg.type);
      if (i >= 0) waiters.splice(i, 1)[0].resolve(msg);
      else inbox.push(msg);
    });
    socket.once('open', () => resolve({
      send: (msg) => socket.send(JSON.stringify(msg)),
      next: (type) => new Promise((done) => {
        const i = inbox.findIndex((m) => m.type === type);
        if (i >= 0) done(inbox.splice(i, 1)[0]);
        else waiters.push({ type, resolve: done });
      }),
      close: () => socket.close(),
    }));
    socket.once('error', reject);
  });
}

// Join round trip and the time one "signal" takes from one member to another.
async function relayTimes(server) {
  const code = 'bench-relay-' + Date.now();
  const hall = await openSocket(server.wsUrl);
  let t = performance.now();
  hall.send({ type: 'join', code, name: 'Saal', role: 'admin', hallLanguage: 'de', clientOs: '', clientHash: '' });
  await hall.next('joined');
  const joinTime = performance.now() - t;
  const guest = await openSocket(server.wsUrl);
  guest.send({ type: 'join', code, name: 'Gast', role: 'guest', hallLanguage: '', clientOs: '', clientHash: '' });
  const { selfId } = await guest.next('joined');
  const relays = [];
  for (let i = 0; i < 50; i++) {
    t = performance.now();
    hall.send({ type: 'signal', to: selfId, data: { candidate: { candidate: 'x' + i } } });
    await guest.next('signal');
    relays.push(performance.now() - t);
  }
  hall.close();
  guest.close();
  return { joinTime, relay: median(relays) };
}

// Time from the hall's PV.start to every pair connected, for one meet of `size` members.
async function meet(context, url, server, size, run) {
  const hosts = [];
  for (let i = 0; i < size; i++) hosts.push(await HostedPage.open(context, url, { initScripts: [recordConnections] }));
  const code = `bench-${size}-${run}-${Date.now()}`;
  const cfg = (i) => ({ wsUrl: server.wsUrl, code, displayName: 'Mitglied ' + i, role: i === 0 ? 'admin' : 'guest',
    ...(NO_CAMERA ? { camDevice: 'none' } : {}) });
  const t0 = Date.now();
  await hosts[0].start(cfg(0));
  // Only the hall may open the meet, so the others start once it stands.
  await hosts[0].waitFor('joined');
  await Promise.all(hosts.slice(1).map((h, i) => h.start(cfg(i + 1))));
  let end = 0;
  for (const h of hosts) {
    const handle = await h.page.waitForFunction((n) => window.__connectedAt.length === n
      && window.__connectedAt.every((e) => e.at !== null) && Math.max(...window.__connectedAt.map((e) => e.at)),
    size - 1, { timeout: 300000, polling: 50 });
    end = Math.max(end, await handle.jsonValue());
  }
  for (const h of hosts) {
    await h.run('PV.leave();');
    await h.close();
  }
  return end - t0;
}

// The page's own time per layout pass with 8 tiles (the own and 7 members).
async function layoutPass(context) {
  const web = await startPageServer({
    rewrite: (name, text) => (name === 'call.js' ? text.replace('window.PV = PV;', 'window.PV = PV; window.__bench = { updateLayout };') : text),
  });
  const scripted = await ScriptedServer.start();
  const page = await context.newPage();
  // The host channel costs nothing here: only the page's script is measured.
  await page.addInitScript(() => {
    window.chrome = window.chrome || {};
    window.chrome.webview = { postMessage: () => {} };
  });
  await page.goto(web.url);
  await page.evaluate('PV.start(' + JSON.stringify({ wsUrl: scripted.wsUrl, code: 'bench-layout', displayName: 'Saal', role: 'admin' }) + ');');
  const client = await scripted.client(0);
  await client.next('join');
  client.send({ type: 'joined', selfId: 'self', group: 'admin',
    peers: Array.from({ length: 7 }, (_, i) => ({ id: 'p' + i, name: 'Person ' + i, group: i ? 'guest' : 'interpreter' })) });
  await page.waitForFunction(() => document.querySelectorAll('#grid .tile').length === 8);
  const result = await page.evaluate((passes) => {
    const grid = document.getElementById('grid');
    // Clean layout: the page's own work (counting, grid style, geometry and label reads).
    window.__bench.updateLayout();
    let t = performance.now();
    for (let i = 0; i < passes; i++) window.__bench.updateLayout();
    const clean = (performance.now() - t) / passes;
    // Dirty layout, as after a tile change: the forced style and layout are included.
    t = performance.now();
    for (let i = 0; i < passes; i++) {
      grid.style.padding = (i % 2 ? 8 : 9) + 'px';
      window.__bench.updateLayout();
    }
    const dirty = (performance.now() - t) / passes;
    grid.style.padding = '';
    return { clean, dirty, tiles: grid.children.length };
  }, LAYOUT_PASSES);
  await page.close();
  await scripted.close();
  await web.close();
  return result;
}

(async () => {
  const browser = await launchChromium();
  const web = await startPageServer();
  const server = await startServer();
  try {
    const base = await baseline(browser.context, web.url);
    const { joinTime, relay } = await relayTimes(server);
    // The critical path of the mesh crosses the server for the join and for offer and answer.
    const serverTime = joinTime + 2 * relay;
    console.log(`baseline: one bare pair in one page, capture to connected  ${ms(base)} (median of ${REPEAT})`
      + (NO_CAMERA ? ', everything without camera' : ''));
    console.log(`server:   join round trip ${ms(joinTime)}, one relayed signal ${ms(relay)}`);
    console.log('');
    console.log('members  pairs  PV.start → all connected    × baseline   goal (3 × baseline + server)');
    for (const size of SIZES) {
      const runs = [];
      for (let r = 0; r < REPEAT; r++) runs.push(await meet(browser.context, web.url, server, size, r));
      const t = median(runs);
      const goal = 3 * base + serverTime;
      console.log(`${String(size).padStart(7)}  ${String((size * (size - 1)) / 2).padStart(5)}  ${ms(t)}              `
        + `${(t / base).toFixed(2).padStart(6)}     ${ms(goal)} ${t <= goal ? 'met' : 'MISSED'}`);
    }
    const layout = await layoutPass(browser.context);
    console.log('');
    console.log(`layout pass with ${layout.tiles} tiles: ${layout.clean.toFixed(3)} ms script (clean layout), `
      + `${layout.dirty.toFixed(3)} ms with forced style and layout; one frame = 16.7 ms `
      + `(${(layout.dirty / 16.7 * 100).toFixed(1)} % of a frame)`);
  } finally {
    await server.stop();
    await web.close();
    await browser.close();
  }
})().catch((err) => {
  console.error(err);
  process.exit(1);
});
