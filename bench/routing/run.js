'use strict';
// Hall routing benchmark: how fast the hall page moves the live interpreter to another
// member once "interpreter-output" arrives over its WebSocket, against a baseline measured
// in the same run and page: switching a playing audio element (remote WebRTC track) to
// another output device with setSinkId, the way the hall does not route.
//
// Headless Chromium with fake devices; a scripted signalling server plays the room for
// the hall (admin), two interpreters and a guest holding the floor, all real pages. The
// hall plays the live interpreter on "Fake Audio Output 1" (interpreter output) and the
// others on "Fake Audio Output 2" (hall speakers). Gain switches and baseline switches
// alternate.
//
// Inside the hall page:
//   t0  the WebSocket message event's time stamp ("interpreter-output" arrived);
//   set the last tap gain write that changed a value in the routing pass that follows;
//   rendered  in every context whose gains changed, the audio thread has rendered one render
//       quantum (128 frames) past that context's currentTime at the write and starts the
//       next: the new gains are in effect. An audio worklet in each context notes the wall
//       clock per quantum (Date.now(), 1 ms steps: ±0.5 ms).
// The goal: rendered at least 10 × faster than the baseline, and within one render quantum
// plus one task (the gain writes happen in the message's own task).
//
// Fake output devices open at once, which flatters the baseline. BENCH_SOUND_CARDS=1 gives the
// hall its own Chromium without fake devices on a private PulseAudio with two null sinks as
// the two outputs (and a sine source as its microphone); the members stay on fake devices.
//
// Run: node bench/routing/run.js   (BENCH_SWITCHES=n, default 50; BENCH_NO_CAMERA=1 joins
//      everybody without camera; BENCH_SOUND_CARDS=1 as above)
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFile } = require('node:child_process');
const { promisify } = require('node:util');
const { launchChromium } = require('../../tests/support/browser.js');
const { startPageServer } = require('../../tests/support/page-server.js');
const { HostedPage } = require('../../tests/support/hosted-page.js');
const { ScriptedServer, relaySignals } = require('../../tests/support/scripted-server.js');

const SWITCHES = Number(process.env.BENCH_SWITCHES || 50);
const WARM_UP = 2; // the first switches also make the taps that later switches only move
const NO_CAMERA = process.env.BENCH_NO_CAMERA === '1';
const SOUND_CARDS = process.env.BENCH_SOUND_CARDS === '1';
const OUTPUTS = SOUND_CARDS ? ['Dolmetsch-Ausgang', 'Saal-Lautsprecher'] : ['Fake Audio Output 1', 'Fake Audio Output 2'];
const run = promisify(execFile);
const QUANTUM = 128;
const PAUSE_MS = 100;

const MEMBERS = [
  { id: 'ida', name: 'Ida', group: 'interpreter' },
  { id: 'ivan', name: 'Ivan', group: 'interpreter' },
  { id: 'gerd', name: 'Gerd', group: 'guest' },
];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const sorted = (xs) => [...xs].sort((a, b) => a - b);
const quantile = (xs, q) => sorted(xs)[Math.min(xs.length - 1, Math.floor(q * xs.length))];
const median = (xs) => quantile(xs, 0.5);
const f3 = (x) => x.toFixed(3).padStart(9);
// A device → stream ids map in a comparable form.
const sameLayout = (a, b) => {
  const text = (o) => JSON.stringify(Object.keys(o).sort().map((k) => [k, [...o[k]].sort()]));
  return text(a) === text(b);
};

// Hall page, before its script runs: notes when "interpreter-output" arrives, every tap gain
// write that changes a value, the routing event that ends the pass, and then when the audio
// thread has rendered with the new gains.
function instrumentHall(quantum) {
  const bench = { results: [], current: null, taps: [], waiters: [] };
  window.__bench = bench;
  const now = () => performance.now();
  const nextTask = (fn) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => fn();
    channel.port2.postMessage(0);
  };

  const tapOf = new WeakMap(); // gain AudioParam → { context, stream, gain }
  const createGain = BaseAudioContext.prototype.createGain;
  BaseAudioContext.prototype.createGain = function () {
    const node = createGain.call(this);
    const tap = { context: this, stream: '', gain: node.gain };
    probe(this);
    tapOf.set(node.gain, tap);
    bench.taps.push(tap);
    return node;
  };
  const connect = AudioNode.prototype.connect;
  AudioNode.prototype.connect = function (target) {
    if (this instanceof MediaStreamAudioSourceNode && target instanceof GainNode && tapOf.has(target.gain)) {
      tapOf.get(target.gain).stream = this.mediaStream.id;
    }
    return connect.apply(this, arguments);
  };
  const sinkOf = new WeakMap();
  const setSinkId = AudioContext.prototype.setSinkId;
  if (setSinkId) {
    AudioContext.prototype.setSinkId = function (id) {
      sinkOf.set(this, id);
      return setSinkId.call(this, id);
    };
  }
  const value = Object.getOwnPropertyDescriptor(AudioParam.prototype, 'value');
  Object.defineProperty(AudioParam.prototype, 'value', {
    configurable: true,
    enumerable: value.enumerable,
    get: value.get,
    set(v) {
      const tap = tapOf.get(this);
      const before = tap ? value.get.call(this) : null;
      value.set.call(this, v);
      if (tap && bench.current && value.get.call(this) !== before) {
        bench.current.writes.push({ at: now(), context: tap.context, contextTime: tap.context.currentTime });
      }
    },
  });
  // Scheduled changes would not be seen above: the benchmark must not silently miss them.
  for (const name of ['setValueAtTime', 'setTargetAtTime', 'linearRampToValueAtTime', 'setValueCurveAtTime']) {
    const native = AudioParam.prototype[name];
    AudioParam.prototype[name] = function () {
      if (tapOf.has(this) && bench.current) bench.current.scheduled = true;
      return native.apply(this, arguments);
    };
  }

  const onmessage = Object.getOwnPropertyDescriptor(WebSocket.prototype, 'onmessage');
  Object.defineProperty(WebSocket.prototype, 'onmessage', {
    configurable: true,
    enumerable: onmessage.enumerable,
    get: onmessage.get,
    set(handler) {
      onmessage.set.call(this, typeof handler !== 'function' ? handler : function (ev) {
        if (typeof ev.data === 'string' && ev.data.includes('"interpreter-output"')) arm(ev);
        return handler.call(this, ev);
      });
    },
  });

  function arm(ev) {
    const dispatched = now();
    const entry = { t0: ev.timeStamp > 0 && ev.timeStamp <= dispatched ? ev.timeStamp : dispatched, dispatched,
      writes: [], scheduled: false, nextTask: null, routed: null, rendered: null, host: 0 };
    bench.current = entry;
    nextTask(() => { entry.nextTask = now(); });
  }

  const webview = window.chrome.webview;
  const post = webview.postMessage;
  // The page's events go through the test host's binding; its share of the pass is noted.
  webview.postMessage = (text) => {
    const entry = bench.current;
    const start = now();
    const result = post(text);
    if (entry) {
      entry.host += now() - start;
      if (String(text).startsWith('{"type":"routing"')) finish(entry);
    }
    return result;
  };

  function finish(entry) {
    entry.routed = now();
    bench.current = null;
    // Per context, the first frame of the quantum after the one that may have been rendering
    // at its last gain write: once the audio thread renders it, the new gains are in effect.
    const due = new Map();
    for (const w of entry.writes) due.set(w.context, Math.round(w.contextTime * w.context.sampleRate) + quantum);
    const clock = wallClock();
    Promise.all(Array.from(due).map(([context, frame]) => renderedAt(context, frame)))
      .then((walls) => {
        // The probe's wall-clock millisecond, taken at its middle, on the page's clock.
        entry.rendered = clock.perf + (Math.max(...walls) - clock.wall) + 0.5;
      }, () => { entry.rendered = NaN; })
      .then(() => {
        bench.results.push(entry);
        bench.waiters.splice(0).forEach((w) => w());
      });
  }

  // A wall-clock millisecond edge and the page's time at it: the probe only has Date.now().
  function wallClock() {
    const start = Date.now();
    let wall = start;
    while (wall === start) wall = Date.now();
    return { wall, perf: now() };
  }

  // In every context the page makes, a worklet that notes each quantum's first frame and the
  // wall-clock time the audio thread rendered it, and answers "when was frame F rendered?".
  const probeSource = `registerProcessor('bench-render-probe', class extends AudioWorkletProcessor {
    constructor() {
      super();
      this.frames = new Float64Array(8192);
      this.times = new Float64Array(8192);
      this.count = 0;
      this.asks = [];
      this.port.onmessage = (e) => { this.asks.push(e.data); this.answer(); };
    }
    answer() {
      const size = this.frames.length;
      this.asks = this.asks.filter(({ id, frame }) => {
        let hit = null;
        for (let k = this.count - 1; k >= Math.max(0, this.count - size); k--) {
          if (this.frames[k % size] < frame) break;
          hit = this.times[k % size];
        }
        if (hit === null) return true;
        this.port.postMessage({ id, wall: hit });
        return false;
      });
    }
    process() {
      this.frames[this.count % this.frames.length] = currentFrame;
      this.times[this.count % this.frames.length] = Date.now();
      this.count++;
      if (this.asks.length) this.answer();
      return true;
    }
  });`;
  const probeUrl = URL.createObjectURL(new Blob([probeSource], { type: 'text/javascript' }));
  const probes = new WeakMap(); // context → promise of { node, asks }
  function probe(context) {
    if (!probes.has(context)) {
      probes.set(context, context.audioWorklet.addModule(probeUrl).then(() => {
        const node = new AudioWorkletNode(context, 'bench-render-probe');
        connect.call(node, context.destination);
        const asks = new Map();
        node.port.onmessage = (e) => {
          asks.get(e.data.id)(e.data.wall);
          asks.delete(e.data.id);
        };
        return { node, asks };
      }));
    }
    return probes.get(context);
  }
  let askId = 0;
  async function renderedAt(context, frame) {
    const { node, asks } = await probe(context);
    const id = ++askId;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        asks.delete(id);
        reject(new Error('not rendered'));
      }, 2000);
      asks.set(id, (wall) => {
        clearTimeout(timer);
        resolve(wall);
      });
      node.port.postMessage({ id, frame });
    });
  }

  // Resolves with the figures of switch n (counted from 1) once it has been rendered.
  bench.result = (n) => new Promise((resolve) => {
    const check = () => {
      if (bench.results.length < n) {
        bench.waiters.push(check);
        return;
      }
      const e = bench.results[n - 1];
      const last = e.writes.length ? Math.max(...e.writes.map((w) => w.at)) : NaN;
      resolve({
        writes: e.writes.length,
        scheduled: e.scheduled,
        dispatch: e.dispatched - e.t0,
        set: last - e.t0,
        rendered: e.rendered - e.t0,
        routed: e.routed - e.t0,
        host: e.host,
        sameTask: e.nextTask === null || last < e.nextTask,
      });
    };
    check();
  });

  // Which taps sound where: output device → stream ids with gain 1.
  bench.audible = () => {
    const out = {};
    for (const tap of bench.taps) {
      if (!tap.stream || tap.gain.value <= 0) continue;
      const device = sinkOf.get(tap.context) || tap.context.sinkId || '';
      (out[device] = out[device] || []).push(tap.stream);
    }
    return out;
  };

  // How far currentTime moves per step of the audio thread, seen from the page.
  bench.renderStep = (ms) => new Promise((resolve) => {
    const context = bench.taps.length ? bench.taps[0].context : null;
    if (!context) {
      resolve(null);
      return;
    }
    const steps = [];
    let last = context.currentTime;
    const end = now() + ms;
    const poll = () => {
      const t = context.currentTime;
      if (t !== last) steps.push(t - last);
      last = t;
      if (now() < end) nextTask(poll);
      else resolve({ sampleRate: context.sampleRate, baseLatency: context.baseLatency, steps });
    };
    poll();
  });
}

// Baseline inside the hall page: a remote WebRTC audio track (a loopback pair with the page's
// microphone) playing in its own audio element, switched between two output devices.
async function setUpBaseline(device) {
  const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
  const a = new RTCPeerConnection();
  const b = new RTCPeerConnection();
  a.onicecandidate = (e) => e.candidate && b.addIceCandidate(e.candidate);
  b.onicecandidate = (e) => e.candidate && a.addIceCandidate(e.candidate);
  const remote = new Promise((resolve) => { b.ontrack = (e) => resolve(e.streams[0]); });
  stream.getTracks().forEach((t) => a.addTrack(t, stream));
  await a.setLocalDescription(await a.createOffer());
  await b.setRemoteDescription(a.localDescription);
  await b.setLocalDescription(await b.createAnswer());
  await a.setRemoteDescription(b.localDescription);
  const audio = new Audio();
  audio.srcObject = await remote;
  await audio.play();
  await audio.setSinkId(device);
  window.__baseline = { audio, pcs: [a, b] }; // the pair stays referenced while it plays
  // Playing for real: the element's clock runs.
  const start = audio.currentTime;
  await new Promise((resolve) => {
    const check = () => (audio.currentTime > start + 0.2 ? resolve() : setTimeout(check, 20));
    check();
  });
}

async function baselineSwitch(device) {
  const { audio } = window.__baseline;
  const t = performance.now();
  await audio.setSinkId(device);
  return performance.now() - t;
}

// A private PulseAudio: the two outputs as null sinks, and a sine on a further sink whose
// monitor, remapped, is the microphone (Chromium hides monitors as inputs).
async function startSoundCards() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pv-bench-pulse-'));
  const socket = path.join(dir, 'native');
  const sink = (name, label) => `load-module module-null-sink sink_name=${name} rate=48000 `
    + `sink_properties=device.description="${label.replace(/ /g, '\\ ')}"`;
  fs.writeFileSync(path.join(dir, 'bench.pa'), [
    `load-module module-native-protocol-unix auth-anonymous=1 socket=${socket}`,
    sink('interpreter', OUTPUTS[0]), sink('hall', OUTPUTS[1]), sink('micbus', 'Mikrofon-Bus'),
    'load-module module-sine sink=micbus frequency=550',
    'load-module module-remap-source source_name=mic master=micbus.monitor',
    'set-default-sink hall', 'set-default-source mic', '',
  ].join('\n'));
  const daemonEnv = { ...process.env, HOME: dir, XDG_RUNTIME_DIR: dir, PULSE_RUNTIME_PATH: dir };
  delete daemonEnv.PULSE_SERVER;
  const env = { PULSE_SERVER: 'unix:' + socket };
  const stop = async () => {
    await run('pulseaudio', ['--kill'], { env: daemonEnv }).catch(() => {});
    fs.rmSync(dir, { recursive: true, force: true });
  };
  try {
    await run('pulseaudio', ['--daemonize=yes', '--system=false', '-n', '-F', path.join(dir, 'bench.pa'),
      '--exit-idle-time=-1', '--disallow-exit', '--use-pid-file=yes', '--realtime=no', '--high-priority=no'],
    { env: daemonEnv });
    for (let tries = 0; ; tries++) {
      try {
        await run('pactl', ['info'], { env: { ...process.env, ...env } });
        break;
      } catch (err) {
        if (tries > 150) throw new Error('PulseAudio did not start');
        await sleep(100);
      }
    }
  } catch (err) {
    await stop();
    throw err;
  }
  return { env, stop };
}

// The members join first; the hall's "joined" then names them and the hall offers to each.
async function openMeet(context, hallContext, url, server) {
  const cfg = (name, role) => ({ wsUrl: server.wsUrl, code: 'bench-routing', displayName: name, role,
    ...(NO_CAMERA ? { camDevice: 'none' } : {}) });
  const pages = [];
  const clients = {};
  for (const m of MEMBERS) {
    const host = await HostedPage.open(context, url);
    pages.push(host);
    await host.start(cfg(m.name, m.group));
    const client = await server.client(pages.length - 1);
    await client.next('join');
    client.send({ type: 'joined', selfId: m.id, roomId: 'raum-1', group: m.group, peers: [] });
    await host.waitFor('floor');
    clients[m.id] = client;
  }
  const hall = await HostedPage.open(hallContext, url, { initScripts: [`(${instrumentHall})(${QUANTUM});`] });
  pages.push(hall);
  await hall.start(cfg('Saal', 'admin'));
  const hallClient = await server.client(pages.length - 1);
  await hallClient.next('join');
  for (const m of MEMBERS) {
    relaySignals(hallClient, 'hall', clients[m.id], m.id);
    relaySignals(clients[m.id], m.id, hallClient, 'hall');
  }
  hallClient.send({ type: 'joined', selfId: 'hall', roomId: 'raum-1', group: 'admin', peers: MEMBERS,
    interpreterOutput: 'ida', floor: 'gerd' });
  await hall.waitFor('floor');
  return { hall, hallClient, pages };
}

function report(label, xs) {
  return `${label.padEnd(52)}${f3(median(xs))}${f3(quantile(xs, 0.9))}${f3(Math.max(...xs))}`;
}

(async () => {
  const cleanUp = []; // at the end, in this order: the last opened first, the sound server last
  const load = [os.loadavg()];
  let meet = null;
  try {
    const browser = await launchChromium();
    cleanUp.push(() => browser.close());
    let hallContext = browser.context;
    if (SOUND_CARDS) {
      const cards = await startSoundCards();
      cleanUp.push(cards.stop);
      // Playback must reach the sinks: a muted browser would not open them.
      const hallBrowser = await launchChromium({ fakeMedia: false, audible: true, env: cards.env,
        extraArgs: ['--use-fake-ui-for-media-stream'] });
      cleanUp.unshift(() => hallBrowser.close());
      hallContext = hallBrowser.context;
    }
    const web = await startPageServer();
    cleanUp.unshift(() => web.close());
    const server = await ScriptedServer.start();
    cleanUp.unshift(() => server.close());
    meet = await openMeet(browser.context, hallContext, web.url, server);
    const { hall, hallClient } = meet;
    await hall.waitUntil((ids) => ids.every((id) => {
      const video = document.querySelector('#tile-' + id + ' video');
      return video && video.srcObject;
    }), MEMBERS.map((m) => m.id), 90000);
    const outputs = (await hall.waitFor('devices')).outputs;
    const device = (label) => {
      const found = outputs.find((o) => o.label === label);
      if (!found) throw new Error(`no output "${label}" among ${JSON.stringify(outputs)}`);
      return found.id;
    };
    const out1 = device(OUTPUTS[0]);
    const out2 = device(OUTPUTS[1]);
    const from = hall.events.length;
    await hall.call('setInterpreterDevice', out1);
    await hall.call('setHallDevice', out2);
    await hall.waitFor('routing', (e) => e.active && e.peer === 'ida' && e.hallDevice === out2, { from, timeout: 60000 });
    await hall.page.evaluate(setUpBaseline, out2);
    const streamOf = await hall.page.evaluate((ids) => Object.fromEntries(ids.map((id) =>
      [id, document.querySelector('#tile-' + id + ' video').srcObject.id])), MEMBERS.map((m) => m.id));

    const gains = [];
    const baseline = [];
    let live = 'ida';
    for (let n = 1; n <= WARM_UP + SWITCHES; n++) {
      live = live === 'ida' ? 'ivan' : 'ida';
      const other = live === 'ida' ? 'ivan' : 'ida';
      const at = hall.events.length;
      hallClient.send({ type: 'interpreter-output', peer: live });
      const routing = await hall.waitFor('routing', () => true, { from: at, timeout: 30000 });
      const g = await hall.page.evaluate((i) => window.__bench.result(i), n);
      const audible = await hall.page.evaluate(() => window.__bench.audible());
      const want = { [out1]: [streamOf[live]], [out2]: [streamOf[other], streamOf.gerd] };
      if (!routing.active || routing.peer !== live || routing.error || !sameLayout(audible, want) || g.scheduled || !g.writes || !Number.isFinite(g.rendered)) {
        throw new Error(`switch ${n} to ${live} went wrong: ${JSON.stringify({ routing, audible, want, g })}`);
      }
      await sleep(PAUSE_MS);
      const b = await hall.page.evaluate(baselineSwitch, n % 2 ? out1 : out2);
      if (n > WARM_UP) {
        gains.push(g);
        baseline.push(b);
      }
      await sleep(PAUSE_MS);
    }
    load.push(os.loadavg());
    const step = await hall.page.evaluate(() => window.__bench.renderStep(500));

    const quantumMs = (QUANTUM / step.sampleRate) * 1000;
    const pick = (k) => gains.map((g) => g[k]);
    const set = pick('set');
    const routed = pick('routed');
    const rendered = pick('rendered');
    const wait = gains.map((g) => g.rendered - g.routed);
    const sameTask = gains.filter((g) => g.sameTask).length;
    const withinQuantum = gains.filter((g) => g.sameTask && g.rendered <= g.routed + quantumMs).length;
    const blockMs = step.baseLatency * 1000;
    const withinBlock = gains.filter((g) => g.sameTask && g.rendered <= g.routed + blockMs).length;
    const stepMs = step.steps.length ? median(step.steps) * 1000 : NaN;
    console.log(`hall routing switch, ${SWITCHES} switches between two interpreters after ${WARM_UP} warm-up ones,`
      + ` interleaved with as many baseline switches${NO_CAMERA ? ', everybody without camera' : ''};`
      + ` outputs ${OUTPUTS.map((o) => `"${o}"`).join(' and ')}${SOUND_CARDS ? ' (PulseAudio null sinks)' : ''}`);
    console.log(`audio context: ${step.sampleRate} Hz, render quantum ${QUANTUM} frames = ${quantumMs.toFixed(3)} ms;`
      + ` the output renders in blocks (baseLatency ${(step.baseLatency * 1000).toFixed(3)} ms,`
      + ` currentTime moves in steps of ${stepMs.toFixed(3)} ms, median)`);
    console.log(`load average (1/5/15 min): start ${load[0].map((x) => x.toFixed(2)).join(' ')},`
      + ` end ${load[1].map((x) => x.toFixed(2)).join(' ')}; ${os.cpus().length} cores`);
    console.log('');
    console.log(`${''.padEnd(52)}   median      p90      max  (ms)`);
    console.log(report('gain switch: message arrival → handler runs', pick('dispatch')));
    console.log(report('gain switch: message arrival → gains set', set));
    console.log(report('gain switch: message arrival → routing pass done', routed));
    console.log(report('  of which in the test host\'s event channel', pick('host')));
    console.log(report('gain switch: pass done → audio thread renders them', wait));
    console.log(report('gain switch: message arrival → rendered with new gains', rendered));
    console.log(report('baseline: setSinkId on a playing audio element', baseline));
    console.log('');
    const ratio = median(baseline) / median(rendered);
    const ratioSet = median(baseline) / median(set);
    const verdict = (x) => `${x.toFixed(1)} × ${x >= 10 ? 'met' : 'MISSED'}`;
    console.log(`goal 1, ≥ 10 × faster than the baseline (ratio of medians): rendered ${verdict(ratio)};`
      + ` gains set ${verdict(ratioSet)}`);
    const goal2 = sameTask === SWITCHES && median(rendered) <= median(routed) + quantumMs;
    console.log(`goal 2, in effect within the message's task plus one quantum: gains set in the message's own task`
      + ` ${sameTask}/${SWITCHES}; rendered within one quantum after the pass ${withinQuantum}/${SWITCHES},`
      + ` median ${median(rendered).toFixed(3)} ms vs ${median(routed).toFixed(3)} + ${quantumMs.toFixed(3)} ms`
      + ` — ${goal2 ? 'met' : 'MISSED'}`);
    console.log(`  (the audio thread renders whole output blocks: rendered within one block, ${blockMs.toFixed(3)} ms,`
      + ` after the pass ${withinBlock}/${SWITCHES})`);
  } finally {
    if (meet) for (const p of meet.pages) await p.close();
    for (const step of cleanUp) await step();
  }
})().catch((err) => {
  console.error(err);
  process.exit(1);
});
