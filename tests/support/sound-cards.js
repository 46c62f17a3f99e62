'use strict';
// Virtual sound cards for tests that must prove where sound goes: a private PulseAudio daemon
// with null sinks, one recorder per sink kept running for the whole test, tone files for fake
// microphones, and a band-pass level measurement with sox.
//
//   const cards = await SoundCards.start([{ name: 'hall', description: 'Saal' }, ...]);
//   browsers and engines get cards.env (PULSE_SERVER); then
//   const a = cards.mark(); ... const b = cards.mark();
//   await cards.levels(a, b, [440])  → { hall: { 440: dBFS }, ... } between the marks
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, execFile } = require('node:child_process');
const { promisify } = require('node:util');

const run = promisify(execFile);
const RATE = 48000;
const BYTES_PER_SECOND = RATE * 2; // mono s16le
// sox's default band-pass is too short for narrow bands next to other tones.
const FILTER_TAPS = '8192';
const BAND_HZ = 20;
// The filter rings in and out at the ends of a cut-out stretch.
const TRIM_SECONDS = 0.2;

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// A looping microphone: a 30 s sine at `frequency` Hz (48 kHz mono WAV).
async function makeTone(file, frequency, { seconds = 30, amplitude = 0.5 } = {}) {
  await run('sox', ['-n', '-r', String(RATE), '-c', '1', '-b', '16', file,
    'synth', String(seconds), 'sine', String(frequency), 'vol', String(amplitude)]);
  return file;
}

function quoted(text) {
  return text.replace(/ /g, '\\ ');
}

class SoundCards {
  constructor(dir, sinks) {
    this.dir = dir;
    this.sinks = sinks;
    this.socket = path.join(dir, 'native');
    this.env = { PULSE_SERVER: 'unix:' + this.socket };
    this.recorders = new Map(); // sink name → { process, file }
    this.daemonLog = path.join(dir, 'pulseaudio.log');
  }

  // sinks: [{ name, description }]; the first is the system's default output. A further
  // sink "micbus" carries a sine the browsers without fake devices use as their microphone
  // (they refuse capture without a real input, and monitors do not count).
  static async start(sinks, { micTone = 550 } = {}) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pv-pulse-'));
    const cards = new SoundCards(dir, sinks);
    const lines = [`load-module module-native-protocol-unix auth-anonymous=1 socket=${cards.socket}`];
    for (const sink of [...sinks, { name: 'micbus', description: 'Mikrofon-Bus' }]) {
      lines.push(`load-module module-null-sink sink_name=${sink.name} rate=${RATE} ` +
        `sink_properties=device.description="${quoted(sink.description)}"`);
    }
    lines.push(`load-module module-sine sink=micbus frequency=${micTone}`);
    lines.push('load-module module-remap-source source_name=mic master=micbus.monitor ' +
      'source_properties=device.description="Saalmikrofon"');
    lines.push(`set-default-sink ${sinks[0].name}`, 'set-default-source mic');
    const script = path.join(dir, 'test.pa');
    fs.writeFileSync(script, lines.join('\n') + '\n');
    const env = { ...process.env, HOME: dir, XDG_RUNTIME_DIR: dir, PULSE_RUNTIME_PATH: dir };
    delete env.PULSE_SERVER;
    await run('pulseaudio', ['--daemonize=yes', '--system=false', '-n', '-F', script, '--exit-idle-time=-1',
      '--disallow-exit', '--use-pid-file=yes', '--realtime=no', '--high-priority=no',
      '--log-target=file:' + cards.daemonLog], { env });
    cards.daemonEnv = env;
    const deadline = Date.now() + 15000;
    for (;;) {
      try {
        await run('pactl', ['info'], { env: { ...process.env, ...cards.env } });
        break;
      } catch (err) {
        if (Date.now() > deadline) throw new Error('PulseAudio did not start: ' + cards.log());
        await sleep(100);
      }
    }
    for (const sink of sinks) cards.record(sink.name);
    return cards;
  }

  record(name) {
    const file = path.join(this.dir, name + '.raw');
    const out = fs.openSync(file, 'w');
    const process_ = spawn('parec', ['--latency-msec=20', '--device=' + name + '.monitor',
      '--format=s16le', '--rate=' + RATE, '--channels=1', '--raw'],
    { env: { ...process.env, ...this.env }, stdio: ['ignore', out, 'ignore'] });
    fs.closeSync(out);
    this.recorders.set(name, { process: process_, file });
  }

  // A point in every sink's recording: the bytes each has recorded so far.
  mark() {
    const at = {};
    for (const [name, { file }] of this.recorders) at[name] = fs.statSync(file).size;
    return at;
  }

  // Resolves once every recording has reached `seconds` beyond `from` (an idle null sink
  // hands out audio in blocks of about two seconds).
  async recordFor(from, seconds, timeout = 30000) {
    const deadline = Date.now() + timeout;
    for (;;) {
      const now = this.mark();
      if (Object.keys(from).every((name) => now[name] - from[name] >= seconds * BYTES_PER_SECOND)) return now;
      if (Date.now() > deadline) throw new Error('recording stalled: ' + JSON.stringify({ from, now }));
      await sleep(100);
    }
  }

  // One sink's recording between two marks, as a raw file of its own.
  cut(name, from, to) {
    const { file } = this.recorders.get(name);
    const start = from[name] - (from[name] % 2);
    const length = to[name] - start - ((to[name] - start) % 2);
    if (length < 2 * (TRIM_SECONDS + 0.2) * BYTES_PER_SECOND) throw new Error(`stretch on ${name} too short`);
    const piece = path.join(this.dir, `${name}-${start}.raw`);
    const handle = fs.openSync(file, 'r');
    const buffer = Buffer.alloc(length);
    fs.readSync(handle, buffer, 0, length, start);
    fs.closeSync(handle);
    fs.writeFileSync(piece, buffer);
    return piece;
  }

  // Level in dBFS (RMS) of the band around `frequency` in a cut-out stretch.
  async bandLevel(piece, frequency) {
    const { stderr } = await run('sox', ['-t', 'raw', '-r', String(RATE), '-e', 'signed', '-b', '16', '-c', '1', piece,
      '-n', 'sinc', '-n', FILTER_TAPS, `${frequency - BAND_HZ}-${frequency + BAND_HZ}`,
      'trim', String(TRIM_SECONDS), '-' + TRIM_SECONDS, 'stats']);
    const match = /RMS lev dB\s+(\S+)/.exec(stderr);
    if (!match) throw new Error('sox printed no level: ' + stderr);
    return match[1] === '-inf' ? -Infinity : Number(match[1]);
  }

  // Levels of every tone on every sink (or the named ones): { sink: { frequency: dBFS } }.
  async levels(from, to, frequencies, names = this.sinks.map((s) => s.name)) {
    const result = {};
    for (const name of names) {
      const piece = this.cut(name, from, to);
      result[name] = {};
      try {
        for (const f of frequencies) result[name][f] = Math.round(await this.bandLevel(piece, f));
      } finally {
        fs.rmSync(piece);
      }
    }
    return result;
  }

  log() {
    try {
      return fs.readFileSync(this.daemonLog, 'utf8').slice(-3000);
    } catch (err) {
      return '';
    }
  }

  async stop() {
    for (const { process: p } of this.recorders.values()) p.kill();
    this.recorders.clear();
    await run('pulseaudio', ['--kill'], { env: this.daemonEnv }).catch(() => {});
    fs.rmSync(this.dir, { recursive: true, force: true });
  }
}

module.exports = { SoundCards, makeTone };
