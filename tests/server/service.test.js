'use strict';
// The server around the protocol: version check, update downloads, TLS, ICE servers,
// idle time-out, options and shutdown.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const https = require('node:https');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { startServer, serverBinary } = require('../support/server.js');
const { Client, join, meet } = require('./client.js');

const HASH = 'ab'.repeat(32);
const FIXTURES = path.join(__dirname, 'fixtures');

describe('version check and update downloads', () => {
  let srv;
  let releaseDir;
  let outside;
  const zip = crypto.randomBytes(300 * 1024);

  before(async () => {
    releaseDir = fs.mkdtempSync(path.join(os.tmpdir(), 'pv-release-'));
    fs.mkdirSync(path.join(releaseDir, 'linux'));
    fs.writeFileSync(path.join(releaseDir, 'linux', 'palaverium linux.zip'), zip);
    outside = fs.mkdtempSync(path.join(os.tmpdir(), 'pv-outside-'));
    fs.writeFileSync(path.join(outside, 'secret.txt'), 'secret');
    fs.symlinkSync(path.join(outside, 'secret.txt'), path.join(releaseDir, 'link.txt'));
    srv = await startServer({
      releaseDir,
      releases: [{ clientOs: 'linux', hash: HASH.toUpperCase(), url: '/linux/palaverium%20linux.zip', size: zip.length }],
    });
  });
  after(async () => {
    await srv.stop();
    fs.rmSync(releaseDir, { recursive: true, force: true });
    fs.rmSync(outside, { recursive: true, force: true });
  });

  it('answers an outdated client with "update-required", then "error", then closes', async () => {
    for (const clientHash of ['cd'.repeat(32), '', undefined]) {
      const client = await Client.open(srv.wsUrl);
      client.send({ type: 'join', code: 'version-check', name: 'Saal', role: 'admin', hallLanguage: 'de',
                    clientOs: 'linux', clientHash });
      const offer = await client.next();
      assert.deepEqual(Object.keys(offer), ['type', 'message', 'url', 'hash', 'size']);
      assert.equal(offer.type, 'update-required');
      assert.equal(offer.url, '/linux/palaverium%20linux.zip');
      assert.equal(offer.hash, HASH);
      assert.equal(offer.size, zip.length);
      assert.ok(offer.message.length > 0);
      assert.equal((await client.next()).type, 'error');
      await client.closed;
    }
  });

  it('accepts the current fingerprint in any case, and systems without a release', async () => {
    const hall = await join(srv.wsUrl, { code: 'version-ok', role: 'admin', clientOs: 'linux', clientHash: HASH.toUpperCase() });
    const other = await join(srv.wsUrl, { code: 'version-ok', clientOs: 'windows', clientHash: 'whatever' });
    const display = await join(srv.wsUrl, { code: 'version-ok', role: 'display', clientOs: undefined, clientHash: undefined });
    await Promise.all([hall, other, display].map((c) => c.close()));
  });

  it('serves the package the offer names, and 404 for anything else', async () => {
    const got = await fetch(srv.httpUrl + '/linux/palaverium%20linux.zip');
    assert.equal(got.status, 200);
    assert.equal(got.headers.get('content-type'), 'application/zip');
    assert.ok(Buffer.from(await got.arrayBuffer()).equals(zip));

    const head = await fetch(srv.httpUrl + '/linux/palaverium%20linux.zip', { method: 'HEAD' });
    assert.equal(head.status, 200);
    assert.equal(Number(head.headers.get('content-length')), zip.length);

    for (const target of ['/missing.zip', '/linux', '/', '/link.txt', '/linux/..%2F..%2Fetc/passwd',
                          '/%2e%2e/%2e%2e/etc/passwd', '/ws']) {
      const res = await fetch(srv.httpUrl + target);
      assert.equal(res.status, 404, target);
      await res.arrayBuffer();
    }
    const post = await fetch(srv.httpUrl + '/linux/palaverium%20linux.zip', { method: 'POST', body: 'x' });
    assert.equal(post.status, 405);
  });

  it('answers 404 for every path when no release folder is set', async () => {
    const bare = await startServer();
    try {
      const res = await fetch(bare.httpUrl + '/linux/palaverium%20linux.zip');
      assert.equal(res.status, 404);
    } finally {
      await bare.stop();
    }
  });
});

describe('ICE servers', () => {
  it('hands out STUN and TURN with REST credentials that expire', async () => {
    const secret = 'turn-test-secret';
    const srv = await startServer({
      stun: ['stun:127.0.0.1:3478'],
      turn: ['turn:127.0.0.1:3478?transport=udp', 'turn:127.0.0.1:3478?transport=tcp'],
      turnSecret: secret,
      turnTtl: 600,
      iceServers: [{ urls: 'stun:stun.example.org:3478' }],
    });
    try {
      const hall = await join(srv.wsUrl, { code: 'ice-servers', role: 'admin' });
      const [fixed, stun, turn] = hall.joined.iceServers;
      assert.deepEqual(fixed, { urls: 'stun:stun.example.org:3478' });
      assert.deepEqual(stun, { urls: ['stun:127.0.0.1:3478'] });
      assert.deepEqual(turn.urls, ['turn:127.0.0.1:3478?transport=udp', 'turn:127.0.0.1:3478?transport=tcp']);
      const [expiry, user] = turn.username.split(':');
      assert.equal(user, hall.id);
      const lifetime = Number(expiry) - Date.now() / 1000;
      assert.ok(lifetime > 590 && lifetime <= 601, String(lifetime));
      assert.equal(turn.credential, crypto.createHmac('sha1', secret).update(turn.username).digest('base64'));
      assert.ok(!srv.log().includes(secret));
      await hall.close();
    } finally {
      await srv.stop();
    }
  });
});

describe('TLS', () => {
  it('speaks wss and https with a certificate and key', async () => {
    const srv = await startServer({
      extraArgs: ['--tls-cert', path.join(FIXTURES, 'tls-cert.pem'), '--tls-key', path.join(FIXTURES, 'tls-key.pem')],
      releaseDir: FIXTURES,
    });
    try {
      const ca = fs.readFileSync(path.join(FIXTURES, 'tls-cert.pem'));
      const client = await Client.open(`wss://127.0.0.1:${srv.port}/ws`, { ca });
      client.send({ type: 'join', code: 'tls-meet', name: 'Saal', role: 'admin' });
      assert.equal((await client.expect('joined')).created, true);
      await client.close();
      const body = await new Promise((resolve, reject) => {
        https.get(`https://127.0.0.1:${srv.port}/tls-cert.pem`, { ca }, (res) => {
          let text = '';
          res.on('data', (d) => { text += d; });
          res.on('end', () => resolve([res.statusCode, text]));
        }).on('error', reject);
      });
      assert.deepEqual(body, [200, ca.toString()]);
      await assert.rejects(Client.open(`ws://127.0.0.1:${srv.port}/ws`));
    } finally {
      await srv.stop();
    }
  });
});

describe('connections', () => {
  it('drops a member that falls silent, keeps one that pings', async () => {
    const srv = await startServer({ idleTimeout: 2 });
    try {
      const [hall, quiet] = await meet(srv.wsUrl, ['admin', 'guest']);
      const started = Date.now();
      const keepAlive = setInterval(() => hall.send({ type: 'ping' }), 500);
      await quiet.closed;
      const after = Date.now() - started;
      assert.ok(after > 1500 && after < 5000, `${after} ms`);
      clearInterval(keepAlive);
      let message;
      do message = await hall.next(); while (message.type === 'pong');
      assert.deepEqual(message, { type: 'peer-left', id: quiet.id });
      await hall.close();
    } finally {
      await srv.stop();
    }
  });

  it('stops cleanly on SIGTERM, closing the connections', async () => {
    const srv = await startServer();
    const [hall, guest] = await meet(srv.wsUrl, ['admin', 'guest']);
    const { code, signal } = await srv.stop();
    assert.equal(code, 0);
    assert.equal(signal, null);
    await Promise.all([hall.closed, guest.closed]);
    assert.match(srv.log(), /shutting down/);
  });

  it('logs one line per connection event, never the access code', async () => {
    const srv = await startServer();
    try {
      const code = 'secret-code-4711';
      const [hall, guest] = await meet(srv.wsUrl, ['admin', 'guest'], { code });
      await guest.close();
      await hall.close();
      await new Promise((r) => setTimeout(r, 100));
      const log = srv.log();
      assert.ok(!log.includes(code));
      for (const event of [/connected/, /opened meet/, /joined meet/, /disconnected/]) assert.match(log, event);
    } finally {
      await srv.stop();
    }
  });
});

describe('command line', () => {
  const cases = [
    [['--help'], 0, /Usage: palaverium-server/],
    [['--port', 'x'], 2, /--port/],
    [['--bogus'], 2, /unknown option/],
    [['--tls-cert', 'a.pem'], 2, /go together/],
    [['--turn', 'turn:127.0.0.1'], 2, /turn-secret-file/],
    [['--release', 'linux,nothex,/x.zip,1'], 2, /hash/],
    [['--release', `linux,${HASH},/x.zip`], 2, /size/],
    [['--config', '/nonexistent.json'], 2, /cannot read/],
    [['--open-roles', 'admin,boss'], 2, /unknown role/],
  ];
  for (const [args, status, text] of cases) {
    it(`${args.join(' ')} exits with ${status}`, () => {
      const run = spawnSync(serverBinary(), args, { encoding: 'utf8', timeout: 5000 });
      assert.equal(run.status, status);
      assert.match(run.stdout + run.stderr, text);
    });
  }

  it('refuses a port that is taken', async () => {
    const srv = await startServer();
    try {
      const run = spawnSync(serverBinary(), ['--address', '127.0.0.1', '--port', String(srv.port)],
                            { encoding: 'utf8', timeout: 5000 });
      assert.equal(run.status, 1);
      assert.match(run.stderr, /cannot start/);
    } finally {
      await srv.stop();
    }
  });

  it('lets the configured roles open a meet', async () => {
    const srv = await startServer({ openRoles: ['admin', 'guest'] });
    try {
      const guest = await join(srv.wsUrl, { code: 'guest-opens', role: 'guest' });
      assert.equal(guest.joined.created, true);
      await guest.close();
    } finally {
      await srv.stop();
    }
  });
});
