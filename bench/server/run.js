'use strict';
// Relay benchmark: the signalling server and a `ws` baseline relay, each on core 0 in turn,
// loaded from core 1 by relay_load with many meets of 8 members exchanging "signal" messages.
// Rounds alternate between the two relays; the medians are reported. The relay's CPU time per
// relayed message (from /proc) gives the one-core rate even when other work shares the core.
// Usage: node bench/server/run.js [--meets 125] [--seconds 5] [--rate 20000] [--window 4] [--rounds 3]
// (or cmake --build <dir> --target bench-server). Loopback only; bounded in time.
const { spawn, spawnSync } = require('node:child_process');
const path = require('node:path');

const REPO = path.resolve(__dirname, '..', '..');
const BUILD = path.resolve(REPO, process.env.PALAVERIUM_BUILD_DIR || 'build');
const SERVER = process.env.PALAVERIUM_SERVER_BIN || path.join(BUILD, 'server', 'palaverium-server');
const LOAD = process.env.RELAY_LOAD_BIN || path.join(BUILD, 'bench', 'server', 'relay_load');

const args = { meets: '125', seconds: '5', rate: '20000', window: '4', rounds: '3' };
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];

const pin = spawnSync('taskset', ['-c', '0', 'true']).status === 0;
const onCore = (core, cmd, cmdArgs) => (pin ? ['taskset', ['-c', String(core), cmd, ...cmdArgs]] : [cmd, cmdArgs]);

function startRelay(cmd, cmdArgs) {
  const child = spawn(...onCore(0, cmd, cmdArgs), { stdio: ['ignore', 'ignore', 'pipe'] });
  return new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error(`${cmd} did not start`)); }, 10000);
    child.stderr.on('data', (chunk) => {
      if (text === null) return;  // started: the log is drained and dropped
      text += chunk;
      const match = /listening on [^\s]+:(\d+)/.exec(text);
      if (match) {
        clearTimeout(timer);
        text = null;
        resolve({ port: match[1], child });
      }
    });
    child.once('exit', (code) => { clearTimeout(timer); reject(new Error(`${cmd} exited with ${code}`)); });
  });
}

async function measure(name, cmd, cmdArgs) {
  const { port, child } = await startRelay(cmd, cmdArgs);
  try {
    // Run asynchronously: the relay's log must keep draining meanwhile.
    const load = await new Promise((resolve) => {
      const child2 = spawn(...onCore(1, LOAD, ['--port', port, '--meets', args.meets, '--seconds', args.seconds,
                                               '--rate', args.rate, '--window', args.window,
                                               '--relay-pid', String(child.pid)]));
      let stdout = '';
      let stderr = '';
      child2.stdout.on('data', (d) => { stdout += d; });
      child2.stderr.on('data', (d) => { stderr += d; });
      const timer = setTimeout(() => child2.kill('SIGKILL'), 120000);
      child2.once('exit', (status, signal) => { clearTimeout(timer); resolve({ status, signal, stdout, stderr }); });
    });
    if (load.status !== 0) throw new Error(`relay_load against ${name} failed (${load.status ?? load.signal}): ${load.stderr}`);
    return { name, ...JSON.parse(load.stdout.trim().split('\n').pop()) };
  } finally {
    child.kill('SIGTERM');
    await new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)));
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

function summary(name, rounds) {
  const pick = (phase, key) => median(rounds.map((r) => r[phase][key]));
  return {
    name, members: rounds[0].members,
    saturated: { perSecond: pick('saturated', 'perSecond'), p50Ms: pick('saturated', 'p50Ms'),
                 p99Ms: pick('saturated', 'p99Ms'), cpuUs: pick('saturated', 'cpuUsPerMessage') },
    paced: { offered: rounds[0].paced.offered, perSecond: pick('paced', 'perSecond'), p50Ms: pick('paced', 'p50Ms'),
             p99Ms: pick('paced', 'p99Ms'), cpuUs: pick('paced', 'cpuUsPerMessage') },
  };
}

(async () => {
  const relays = [
    ['palaverium-server', SERVER, ['--address', '127.0.0.1', '--port', '0', '--max-members', '64',
                                   '--rate-limit', '100000000', '--rate-burst', '100000000']],
    ['baseline (ws relay)', process.execPath, [path.join(__dirname, 'baseline-relay.js')]],
  ];
  const rounds = relays.map(() => []);
  for (let round = 0; round < Number(args.rounds); ++round) {
    for (const [i, relay] of relays.entries()) {
      const r = await measure(...relay);
      rounds[i].push(r);
      console.error(`round ${round + 1} ${r.name}: ${JSON.stringify(r)}`);
    }
  }
  const [ours, base] = relays.map(([name], i) => summary(name, rounds[i]));
  const f = (v, d = 2, w = 8) => v.toFixed(d).padStart(w);
  console.log(`relay benchmark: ${ours.members} members in meets of 8, ${args.seconds} s per phase, ` +
              `median of ${args.rounds} rounds, ${pin ? 'relay on core 0, load on core 1' : 'unpinned'}`);
  console.log('relay                | saturated: msg/s   p50 ms   p99 ms  CPU us/msg  msg/s per core' +
              ' | paced: msg/s (offered)   p50 ms   p99 ms');
  for (const r of [ours, base]) {
    console.log(`${r.name.padEnd(20)} | ${f(r.saturated.perSecond, 0, 16)} ${f(r.saturated.p50Ms)} ${f(r.saturated.p99Ms)}` +
                ` ${f(r.saturated.cpuUs, 2, 11)} ${f(1e6 / r.saturated.cpuUs, 0, 15)} | ${f(r.paced.perSecond, 0, 12)}` +
                ` (${r.paced.offered.toFixed(0)}) ${f(r.paced.p50Ms)} ${f(r.paced.p99Ms)}`);
  }
  console.log(`ratio palaverium-server / baseline: saturated msg/s ${(ours.saturated.perSecond / base.saturated.perSecond).toFixed(2)}, ` +
              `msg/s per core ${(base.saturated.cpuUs / ours.saturated.cpuUs).toFixed(2)}, ` +
              `paced p99 ${(ours.paced.p99Ms / base.paced.p99Ms).toFixed(2)} (lower is better)`);
})().catch((e) => { console.error(e.message); process.exit(1); });
