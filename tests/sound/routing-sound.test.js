'use strict';
// Where the hall's sound really goes: virtual sound cards, each member's microphone a known
// tone, every card's output recorded and measured band by band.
//
// Ida (interpreter) 440 Hz, Gerd (guest with the floor) 660 Hz, Greta (guest without the
// floor) 1000 Hz. The hall plays to "Saal-Lautsprecher" and the live interpreter to
// "Dolmetsch-Ausgang"; "Standard" is the system's default output.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { SoundCards, makeTone } = require('../support/sound-cards.js');
const { launchChromium } = require('../support/browser.js');
const { startPageServer } = require('../support/page-server.js');
const { HostedPage } = require('../support/hosted-page.js');
const { startServer } = require('../support/server.js');
const { EnginePage } = require('../support/engine-page.js');

const SINKS = [
  { name: 'standard', description: 'Standard' },
  { name: 'hall', description: 'Saal-Lautsprecher' },
  { name: 'interp', description: 'Dolmetsch-Ausgang' },
];
const TONES = { ida: 440, gerd: 660, greta: 1000 };
// A tone on its card reads about −10 dBFS; four browsers on two cores make received audio
// glitch and smear a tone into other bands at up to about −36 dBFS.
const PRESENT_DB = -25;
const ABSENT_DB = -30;
const MEASURE_SECONDS = 3;
// Jitter buffer and the cards' own latency between a routing pass and its sound.
const SETTLE_MS = 1000;
// As at a real event, the hall chooses its cards when it opens the meet and the interpreter
// goes live a while later: an output played through an audio element (the client's engine)
// runs unevenly for about its first ten seconds.
const OUTPUTS_SETTLE_MS = 12000;

// The senders' tones must reach the hall unprocessed: echo cancellation and noise
// suppression eat a steady tone.
function plainMicrophone() {
  const md = navigator.mediaDevices;
  const native = md.getUserMedia.bind(md);
  md.getUserMedia = (constraints) => {
    if (constraints && constraints.audio) {
      const audio = typeof constraints.audio === 'object' ? constraints.audio : {};
      constraints = { ...constraints,
        audio: { ...audio, echoCancellation: false, noiseSuppression: false, autoGainControl: false } };
    }
    return native(constraints);
  };
}

function withoutContextSink() {
  delete AudioContext.prototype.setSinkId;
}

// Starts a member and waits until it is in the meet.
async function join(page, who, cfg) {
  await page.start(cfg);
  await page.waitFor('floor', () => true, { timeout: 60000 }).catch((err) => {
    throw new Error(`${who}: ${JSON.stringify(page.ofType('error'))} ${err.message}`);
  });
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

let cards;
let web;
let toneDir;
const senders = {};
const browsers = [];

before(async () => {
  cards = await SoundCards.start(SINKS);
  web = await startPageServer();
  toneDir = fs.mkdtempSync(path.join(os.tmpdir(), 'pv-tones-'));
  for (const [name, frequency] of Object.entries(TONES)) {
    const tone = await makeTone(path.join(toneDir, name + '.wav'), frequency);
    // Senders stay muted: their own playback would land on the default card.
    senders[name] = await launchChromium({ audioFile: tone, env: cards.env });
    browsers.push(senders[name]);
  }
});

after(async () => {
  for (const b of browsers) await b.close();
  if (web) await web.close();
  if (cards) await cards.stop();
  if (toneDir) fs.rmSync(toneDir, { recursive: true, force: true });
});

// The hall's page in current Chromium, on the cards (no fake devices: they would replace them).
async function chromiumHall(t, initScripts) {
  const browser = await launchChromium({ fakeMedia: false, audible: true, env: cards.env,
    extraArgs: ['--use-fake-ui-for-media-stream'] });
  t.after(() => browser.close());
  return HostedPage.open(browser.context, web.url, { initScripts });
}

// The hall's page in the client's engine, which lacks AudioContext.setSinkId.
async function engineHall(t) {
  const hall = await EnginePage.open({ role: 'admin', env: { ...cards.env, QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu' } });
  t.after(() => hall.close());
  return hall;
}

// Where AudioContext.setSinkId is missing (the client's engine), each card's context plays
// through an audio element on that card; current Chromium is forced onto that path too.
const halls = [
  ['AudioContext.setSinkId', (t) => chromiumHall(t, [])],
  ['audio element per card', (t) => chromiumHall(t, [withoutContextSink])],
  ['client engine', engineHall],
];

for (const [variant, openHall] of halls) {
  test(`the hall's tones on the right cards (${variant})`, { timeout: 300000 }, async (t) => {
    const server = await startServer();
    const pages = [];
    t.after(async () => {
      for (const p of pages) await p.close();
      await server.stop();
    });
    const code = 'tonprobe-saal';
    const hall = await openHall(t);
    pages.push(hall);
    await join(hall, 'hall', { wsUrl: server.wsUrl, code, displayName: 'Saal', role: 'admin', camDevice: 'none' });
    const { outputs } = await hall.waitFor('devices');
    const card = (label) => {
      const found = outputs.find((o) => o.label === label);
      assert.ok(found, `${label} not among ${JSON.stringify(outputs)}`);
      return found.id;
    };
    const hallCard = card('Saal-Lautsprecher');
    const interpreterCard = card('Dolmetsch-Ausgang');
    await hall.call('setHallDevice', hallCard);
    await hall.call('setInterpreterDevice', interpreterCard);
    const chosenAt = Date.now();

    const ids = {};
    for (const [name, role] of [['ida', 'interpreter'], ['gerd', 'guest'], ['greta', 'guest']]) {
      const page = await HostedPage.open(senders[name].context, web.url, { initScripts: [plainMicrophone] });
      pages.push(page);
      await join(page, name, { wsUrl: server.wsUrl, code, displayName: name, role, camDevice: 'none' });
      ids[name] = page.ofType('roster')[0].participants[0].id;
    }
    await hall.waitUntil((n) => {
      const videos = Array.from(document.querySelectorAll('.tile:not(.local) video'));
      return videos.length === n && videos.every((v) => v.srcObject && v.srcObject.getAudioTracks().length);
    }, 3, 90000);
    await sleep(OUTPUTS_SETTLE_MS - (Date.now() - chosenAt));

    await hall.call('setFloor', ids.gerd);
    // The server announces in request order, so this pass already knows Gerd's floor.
    await hall.call('setInterpreterOutput', ids.ida);
    await hall.waitFor('routing', (e) => e.active && e.peer === ids.ida && e.hallDevice === hallCard,
      { timeout: 60000 });
    await sleep(SETTLE_MS);

    const frequencies = Object.values(TONES);
    const check = (levels, expected) => {
      t.diagnostic(JSON.stringify(levels));
      for (const sink of SINKS) {
        for (const [name, frequency] of Object.entries(TONES)) {
          const db = levels[sink.name][frequency];
          const present = expected[sink.name].includes(name);
          assert.ok(present ? db > PRESENT_DB : db < ABSENT_DB,
            `${name} (${frequency} Hz) ${present ? 'missing on' : 'heard on'} ${sink.name}: ${JSON.stringify(levels)}`);
        }
      }
    };

    // Live: Ida only on the interpreter card, Gerd on the hall card, Greta nowhere.
    let from = cards.mark();
    let to = await cards.recordFor(from, MEASURE_SECONDS);
    check(await cards.levels(from, to, frequencies), { standard: [], hall: ['gerd'], interp: ['ida'] });

    // Taken off the output: after one routing pass Ida is on the hall card with Gerd.
    const index = hall.events.length;
    await hall.call('setInterpreterOutput', '');
    await hall.waitFor('routing', (e) => e.peer === '', { from: index, timeout: 60000 });
    await sleep(SETTLE_MS);
    from = cards.mark();
    to = await cards.recordFor(from, MEASURE_SECONDS);
    check(await cards.levels(from, to, frequencies), { standard: [], hall: ['gerd', 'ida'], interp: [] });
  });
}
