'use strict';
// Shared pieces of the page tests: one browser, the page server, and a member that joins
// through a scripted signalling server.
const { launchChromium } = require('../support/browser.js');
const { startPageServer } = require('../support/page-server.js');
const { HostedPage } = require('../support/hosted-page.js');
const { ScriptedServer } = require('../support/scripted-server.js');

const NO_SERVER = 'Keine Verbindung zum Palaverium-Server.';

// Records the page's real peer connections and the descriptions and candidates applied to
// them, so tests can see what the page did to its connections.
function spyOnPeerConnections() {
  window.__pcs = [];
  window.__applied = [];
  const Native = window.RTCPeerConnection;
  const setRemote = Native.prototype.setRemoteDescription;
  Native.prototype.setRemoteDescription = function (description) {
    window.__applied.push({ remote: description && description.type });
    return setRemote.apply(this, arguments);
  };
  const addCandidate = Native.prototype.addIceCandidate;
  Native.prototype.addIceCandidate = function (candidate) {
    window.__applied.push({ candidate: candidate && candidate.candidate });
    return addCandidate.apply(this, arguments);
  };
  window.RTCPeerConnection = class extends Native {
    constructor(...args) {
      super(...args);
      window.__pcs.push(this);
    }
  };
}

// Records every getUserMedia request and its outcome.
function spyOnCapture() {
  window.__captures = [];
  const md = navigator.mediaDevices;
  const native = md.getUserMedia.bind(md);
  md.getUserMedia = async (constraints) => {
    const entry = { audio: !!constraints.audio, video: !!constraints.video };
    window.__captures.push(entry);
    try {
      const stream = await native(constraints);
      entry.ok = true;
      return stream;
    } catch (err) {
      entry.error = err.name;
      throw err;
    }
  };
}

// The camera is busy when the page captures at the start; window.__freeCamera() frees it.
function busyCamera() {
  const md = navigator.mediaDevices;
  const native = md.getUserMedia.bind(md);
  let busy = true;
  md.getUserMedia = (constraints) => {
    if (busy && constraints.video) return Promise.reject(new DOMException('Gerät belegt', 'NotReadableError'));
    return native(constraints);
  };
  window.__freeCamera = () => { busy = false; };
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

async function openEnvironment(browserOptions = {}) {
  const browser = await launchChromium(browserOptions);
  const web = await startPageServer();
  return {
    browser,
    web,
    context: browser.context,
    open: (options) => HostedPage.open(browser.context, web.url, options),
    close: async () => {
      await browser.close();
      await web.close();
    },
  };
}

function config(server, overrides = {}) {
  return { wsUrl: server.wsUrl, code: 'abc123', displayName: 'Anna Maria', role: 'guest', ...overrides };
}

// Opens a page, starts it against the scripted server and answers its "join" with
// "joined" built from `joined`; resolves with the hosted page and the server side.
async function joinScripted(env, server, { cfg = {}, joined = {}, initScripts = [], waitFor = 'floor' } = {}) {
  const index = server.clients.length;
  const host = await env.open({ initScripts });
  await host.start(config(server, cfg));
  const client = await server.client(index);
  const join = await client.next('join');
  client.send({ type: 'joined', selfId: 'self', roomId: 'raum-1', group: 'guest', peers: [], ...joined });
  if (waitFor) await host.waitFor(waitFor);
  return { host, client, join };
}

// Text of the page's tiles: id → { name, group, state, avatar, muted, classes, hidden }.
function tiles(host) {
  return host.page.evaluate(() => Array.from(document.querySelectorAll('#grid .tile')).map((t) => ({
    id: t.id,
    label: t.querySelector('.name').innerText.trim(),
    badge: t.querySelector('.group').textContent,
    group: t.dataset.group,
    state: t.querySelector('.state').textContent,
    stateShown: getComputedStyle(t.querySelector('.state')).display !== 'none',
    avatar: t.querySelector('.avatar').textContent,
    avatarShown: getComputedStyle(t.querySelector('.avatar')).display !== 'none',
    muteShown: getComputedStyle(t.querySelector('.name .mic-off')).display !== 'none',
    shown: getComputedStyle(t).display !== 'none',
    classes: t.className,
  })));
}

// Opens a scripted server for one test and closes it and the test's pages afterwards.
async function scriptedMeet(t, env) {
  const server = await ScriptedServer.start();
  const pages = [];
  t.after(async () => {
    for (const p of pages) await p.close();
    await server.close();
  });
  return {
    server,
    join: async (options) => {
      const joined = await joinScripted(env, server, options);
      pages.push(joined.host);
      return joined;
    },
    open: async (options) => {
      const host = await env.open(options);
      pages.push(host);
      return host;
    },
  };
}

module.exports = {
  NO_SERVER, spyOnPeerConnections, spyOnCapture, busyCamera, sleep, openEnvironment, config, joinScripted, tiles, scriptedMeet,
};
