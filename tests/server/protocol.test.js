'use strict';
// The signalling protocol against the real server on loopback, with real WebSocket clients.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startServer } = require('../support/server.js');
const { Client, join, meet, expectQuiet } = require('./client.js');

let srv;
before(async () => { srv = await startServer(); });
after(async () => { await srv.stop(); });

describe('joining', () => {
  it('the first hall opens the meet and fixes its language', async () => {
    const code = 'first-hall-1';
    const hall = await join(srv.wsUrl, { code, role: 'admin', name: 'Festsaal', hallLanguage: 'fr' });
    const j = hall.joined;
    assert.deepEqual(Object.keys(j), ['type', 'selfId', 'displayName', 'group', 'interpreterOutput', 'floor',
      'hallLanguage', 'floorTimer', 'iceServers', 'roomId', 'created', 'peers']);
    assert.equal(j.created, true);
    assert.equal(j.group, 'admin');
    assert.equal(j.displayName, 'Festsaal');
    assert.equal(j.hallLanguage, 'fr');
    assert.deepEqual(j.floorTimer, { running: false });
    assert.deepEqual(j.peers, []);
    assert.match(j.selfId, /^[0-9a-f]{32}$/);
    assert.ok(j.roomId && !j.roomId.includes(code));

    // A second hall joins the open meet; its language does not change the meet's.
    const second = await join(srv.wsUrl, { code, role: 'admin', hallLanguage: 'en' });
    assert.equal(second.joined.created, false);
    assert.equal(second.joined.hallLanguage, 'fr');
    assert.equal(second.joined.roomId, j.roomId);
    const announced = await hall.expect('peer-joined');
    assert.deepEqual(announced.peer, { id: second.id, name: second.joined.displayName, group: 'admin',
                                       hand: false, language: '' });
    await Promise.all([hall.close(), second.close()]);
  });

  it('announces each role with its group, the presentation screen included', async () => {
    const [hall, guest, interpreter, display] = await meet(srv.wsUrl, ['admin', 'guest', 'interpreter', 'display']);
    assert.deepEqual(display.joined.peers.map((p) => [p.id, p.group]),
                     [[hall.id, 'admin'], [guest.id, 'guest'], [interpreter.id, 'interpreter']]);
    assert.equal(display.joined.group, 'display');
    const noRole = await join(srv.wsUrl, { code: 'meet-norole', role: 'admin' });
    const implicitGuest = await Client.open(srv.wsUrl);
    implicitGuest.send({ type: 'join', code: 'meet-norole', name: 'Ohne Rolle' });
    assert.equal((await implicitGuest.expect('joined')).group, 'guest');
    assert.equal((await noRole.expect('peer-joined')).peer.group, 'guest');
    await Promise.all([hall, guest, interpreter, display, noRole, implicitGuest].map((c) => c.close()));
  });

  const refusals = [
    ['a guest for a code without a meet', { role: 'guest' }, /kein Meet/],
    ['an interpreter for a code without a meet', { role: 'interpreter' }, /kein Meet/],
    ['a code of 5 characters', { role: 'admin', code: 'abcde' }, /Zugangscode/],
    ['a code of absurd length', { role: 'admin', code: 'x'.repeat(5000) }, /Zugangscode/],
    ['a code with a control character', { role: 'admin', code: 'abc\u0000def' }, /Zugangscode/],
    ['a code that is no string', { role: 'admin', code: 123456789 }, /Zugangscode/],
    ['a name of 41 characters', { role: 'admin', name: 'n'.repeat(41) }, /Name/],
    ['a name of spaces only', { role: 'admin', name: '   ' }, /Name/],
    ['a name with a line break', { role: 'admin', name: 'Eva\nAdam' }, /Name/],
    ['an unknown role', { role: 'superuser' }, /Rolle/],
  ];
  for (const [what, fields, text] of refusals) {
    it(`refuses ${what} with "error" and closes`, async () => {
      const client = await Client.open(srv.wsUrl);
      client.send({ type: 'join', code: `nomeet-${Math.random()}`, name: 'Eva', ...fields });
      const error = await client.expect('error');
      assert.match(error.message, text);
      await client.closed;
    });
  }

  it('takes a name of 40 characters with surrounding spaces, trimmed', async () => {
    const hall = await join(srv.wsUrl, { code: 'name-40-chars', role: 'admin', name: `  ${'ä'.repeat(40)} ` });
    assert.equal(hall.joined.displayName, 'ä'.repeat(40));
    await hall.close();
  });

  it('drops an empty meet: a guest then finds none, a hall opens it anew', async () => {
    const code = 'dropped-meet';
    const hall = await join(srv.wsUrl, { code, role: 'admin' });
    const roomId = hall.joined.roomId;
    await hall.close();
    await new Promise((r) => setTimeout(r, 100));
    const guest = await Client.open(srv.wsUrl);
    guest.send({ type: 'join', code, name: 'Gast', role: 'guest' });
    await guest.expect('error');
    const again = await join(srv.wsUrl, { code, role: 'admin' });
    assert.equal(again.joined.created, true);
    assert.notEqual(again.joined.roomId, roomId);
    await again.close();
  });

  it('keeps meets of different codes apart', async () => {
    const [a1, a2] = await meet(srv.wsUrl, ['admin', 'guest']);
    const [b1] = await meet(srv.wsUrl, ['admin']);
    a2.send({ type: 'signal', to: b1.id, data: { candidate: { candidate: 'x' } } });
    a2.send({ type: 'raise-hand', raised: true });
    await a2.expect('hand');
    await a1.expect('hand');
    await expectQuiet([a2, a1, b1]);
    await Promise.all([a1, a2, b1].map((c) => c.close()));
  });
});

describe('relay', () => {
  it('sends "peer-joined" before the newcomer\'s first signal, and passes data unchanged', async () => {
    const [hall] = await meet(srv.wsUrl, ['admin']);
    const data = '{"description":{"type":"offer","sdp":"v=0\\r\\no=- 1 2 IN IP4 127.0.0.1\\r\\ns=ö"}}';
    const newcomer = await Client.open(srv.wsUrl);
    // The signal goes out right behind the join, before "joined" has arrived.
    newcomer.send({ type: 'join', code: hall.code, name: 'Neu', role: 'guest' });
    newcomer.send(`{"type":"signal","to":"${hall.id}","data":${data}}`);
    const joined = await newcomer.expect('joined');
    assert.equal((await hall.expect('peer-joined')).peer.id, joined.selfId);
    const signal = await hall.expect('signal');
    assert.deepEqual(Object.keys(signal), ['type', 'from', 'data']);
    assert.equal(signal.from, joined.selfId);
    assert.equal(JSON.stringify(signal.data), data);
    await Promise.all([hall.close(), newcomer.close()]);
  });

  it('relays only to a member of the sender\'s meet', async () => {
    const [hall, guest] = await meet(srv.wsUrl, ['admin', 'guest']);
    const [stranger] = await meet(srv.wsUrl, ['admin']);
    const candidate = { candidate: { candidate: 'candidate:1 1 udp 1 127.0.0.1 5000 typ host', sdpMid: '0',
                                     sdpMLineIndex: 0, usernameFragment: 'abcd' } };
    for (const to of [stranger.id, guest.id, 'nobody', '', 42, null]) guest.send({ type: 'signal', to, data: candidate });
    guest.send({ type: 'signal', to: hall.id, data: 'not an object' });
    guest.send({ type: 'signal', to: hall.id });
    await expectQuiet([guest, hall, stranger]);
    guest.send({ type: 'signal', to: hall.id, data: candidate });
    assert.deepEqual(await hall.expect('signal'), { type: 'signal', from: guest.id, data: candidate });
    await Promise.all([hall, guest, stranger].map((c) => c.close()));
  });

  // Signals as the page writes them are relayed with `data` byte for byte; the frame must
  // still be one JSON object, and nothing after `data` may reach the receiver.
  const dataTexts = [
    ['a description', '{"description":{"type":"answer","sdp":"v=0\\r\\na=x:\\u00e4\\"q\\""}}', true],
    ['every kind of value', '{ "candidate" : {"a":[true,false,null,[],{}],"n":-1.5e+3,"z":0,"e":2E-7,"s":"\\/\\b"} }', true],
    ['an empty candidate', '{"candidate":{}}', true],
    ['a leading zero', '{"a":01}', false],
    ['a bare point', '{"a":1.}', false],
    ['a bad escape', '{"a":"\\x"}', false],
    ['a short unicode escape', '{"a":"\\u12"}', false],
    ['a raw line break in a string', '{"a":"x\ny"}', false],
    ['a truncated literal', '{"a":tru}', false],
    ['a missing colon', '{"a" 1}', false],
    ['a trailing comma', '{"a":[1,]}', false],
    ['an unclosed object', '{"a":{"b":1}', false],
  ];
  for (const [what, data, relayed] of dataTexts) {
    it(`${relayed ? 'relays' : 'drops'} a signal with ${what}`, async () => {
      const [hall, guest] = await meet(srv.wsUrl, ['admin', 'guest']);
      guest.ws.send(`{"type":"signal","to":"${hall.id}","data":${data}}`);
      if (relayed) {
        const got = await hall.expect('signal');
        assert.equal(got.from, guest.id);
        assert.deepEqual(got.data, JSON.parse(data));
      }
      await expectQuiet([guest, hall]);
      await Promise.all([hall.close(), guest.close()]);
    });
  }

  it('never lets keys after `data` speak for the sender', async () => {
    const [hall, guest, other] = await meet(srv.wsUrl, ['admin', 'guest', 'guest']);
    guest.ws.send(`{"type":"signal","to":"${hall.id}","data":{"candidate":{}},"from":"${other.id}"}`);
    guest.ws.send(`{"type":"signal","to":"${hall.id}","data":{},"data":{"x":1}}`);
    for (const m of await (async () => { await guest.sync(); return hall.sync(); })()) {
      assert.equal(m.type, 'signal');
      assert.equal(m.from, guest.id);
    }
    await Promise.all([hall, guest, other].map((c) => c.close()));
  });

  it('passes "media" on to the other members with the sender\'s id', async () => {
    const [hall, guest, interpreter] = await meet(srv.wsUrl, ['admin', 'guest', 'interpreter']);
    guest.send({ type: 'media', mic: true, cam: 'yes', mirror: true });
    const expected = { type: 'media', from: guest.id, mic: true, cam: false, mirror: true };
    assert.deepEqual(await hall.expect('media'), expected);
    assert.deepEqual(await interpreter.expect('media'), expected);
    await expectQuiet([guest]);
    await Promise.all([hall, guest, interpreter].map((c) => c.close()));
  });

  it('answers "ping" with "pong", before and after joining', async () => {
    const client = await Client.open(srv.wsUrl);
    await client.expectNothing();
    const [hall] = await meet(srv.wsUrl, ['admin']);
    await hall.expectNothing();
    await Promise.all([client.close(), hall.close()]);
  });
});

describe('room state', () => {
  // Each request and the announcement that every member, the requester included, receives.
  // `who` picks the requester and the request's target from the meet of hall, guest,
  // interpreter and display; `prepare` puts the meet into the needed state first.
  const requests = [
    ['set-interpreter-output', (m) => [m.hall, { type: 'set-interpreter-output', peer: m.interpreter.id }],
     (m) => ({ type: 'interpreter-output', peer: m.interpreter.id })],
    ['set-interpreter-output to nobody', (m) => [m.hall, { type: 'set-interpreter-output', peer: '' }],
     () => ({ type: 'interpreter-output', peer: '' })],
    ['set-floor', (m) => [m.hall, { type: 'set-floor', peer: m.guest.id }],
     (m) => ({ type: 'floor', peer: m.guest.id })],
    ['set-floor to nobody', (m) => [m.hall, { type: 'set-floor', peer: '' }], () => ({ type: 'floor', peer: '' })],
    ['release-floor', (m) => [m.guest, { type: 'release-floor' }], () => ({ type: 'floor', peer: '' }),
     [(m) => [m.hall, { type: 'set-floor', peer: m.guest.id }]]],
    ['raise-hand', (m) => [m.guest, { type: 'raise-hand', raised: true }],
     (m) => ({ type: 'hand', peer: m.guest.id, raised: true })],
    ['raise-hand withdrawn', (m) => [m.guest, { type: 'raise-hand', raised: false }],
     (m) => ({ type: 'hand', peer: m.guest.id, raised: false })],
    ['set-language', (m) => [m.interpreter, { type: 'set-language', language: 'en' }],
     (m) => ({ type: 'language', peer: m.interpreter.id, language: 'en' })],
    ['set-language to none', (m) => [m.interpreter, { type: 'set-language', language: '' }],
     (m) => ({ type: 'language', peer: m.interpreter.id, language: '' })],
    ['floor-timer start', (m) => [m.hall, { type: 'floor-timer', action: 'start', seconds: 90 }],
     (m) => ({ type: 'floor-timer', running: true, peer: m.guest.id, durationMs: 90000, remainingMs: 90000 }),
     [(m) => [m.hall, { type: 'set-floor', peer: m.guest.id }]]],
    ['floor-timer stop', (m) => [m.hall, { type: 'floor-timer', action: 'stop' }],
     () => ({ type: 'floor-timer', running: false }),
     [(m) => [m.hall, { type: 'set-floor', peer: m.guest.id }],
      (m) => [m.hall, { type: 'floor-timer', action: 'start', seconds: 60 }]]],
  ];

  async function hallMeet() {
    const [hall, guest, interpreter, display] = await meet(srv.wsUrl, ['admin', 'guest', 'interpreter', 'display']);
    return { hall, guest, interpreter, display, all: [hall, guest, interpreter, display] };
  }

  async function perform(m, step) {
    const [from, message] = step(m);
    from.send(message);
    const type = (await from.next()).type;
    for (const other of m.all) if (other !== from) assert.equal((await other.next()).type, type);
  }

  for (const [name, request, announcement, prepare = []] of requests) {
    it(`announces ${name} to every member`, async () => {
      const m = await hallMeet();
      for (const step of prepare) await perform(m, step);
      const [from, message] = request(m);
      from.send(message);
      const expected = announcement(m);
      for (const member of m.all) {
        const got = await member.next();
        if (got.type === 'floor-timer' && got.running) {
          assert.ok(got.remainingMs <= expected.remainingMs && got.remainingMs > expected.remainingMs - 2000);
          got.remainingMs = expected.remainingMs;
        }
        assert.deepEqual(got, expected);
      }
      await expectQuiet(m.all);
      await Promise.all(m.all.map((c) => c.close()));
    });
  }

  it('lowers the hand of the guest who gets the floor', async () => {
    const m = await hallMeet();
    await perform(m, (x) => [x.guest, { type: 'raise-hand', raised: true }]);
    m.hall.send({ type: 'set-floor', peer: m.guest.id });
    for (const member of m.all) {
      assert.deepEqual(await member.next(), { type: 'floor', peer: m.guest.id });
      assert.deepEqual(await member.next(), { type: 'hand', peer: m.guest.id, raised: false });
    }
    await Promise.all(m.all.map((c) => c.close()));
  });

  it('gives a late joiner the current state', async () => {
    const m = await hallMeet();
    await perform(m, (x) => [x.hall, { type: 'set-interpreter-output', peer: x.interpreter.id }]);
    await perform(m, (x) => [x.interpreter, { type: 'set-language', language: 'ru' }]);
    await perform(m, (x) => [x.guest, { type: 'raise-hand', raised: true }]);
    const second = await join(srv.wsUrl, { code: m.hall.code, role: 'guest', name: 'Zweiter' });
    for (const member of m.all) await member.expect('peer-joined');
    m.all.push(second);
    await perform(m, (x) => [x.hall, { type: 'set-floor', peer: second.id }]);
    await perform(m, (x) => [x.hall, { type: 'floor-timer', action: 'start', seconds: 120 }]);
    await new Promise((r) => setTimeout(r, 300));

    const late = await join(srv.wsUrl, { code: m.hall.code, role: 'guest', name: 'Spät' });
    const j = late.joined;
    assert.equal(j.created, false);
    assert.equal(j.hallLanguage, 'de');
    assert.equal(j.interpreterOutput, m.interpreter.id);
    assert.equal(j.floor, second.id);
    assert.equal(j.floorTimer.running, true);
    assert.equal(j.floorTimer.peer, second.id);
    assert.equal(j.floorTimer.durationMs, 120000);
    assert.ok(j.floorTimer.remainingMs < 120000 - 250 && j.floorTimer.remainingMs > 110000, `${j.floorTimer.remainingMs}`);
    const byId = Object.fromEntries(j.peers.map((p) => [p.id, p]));
    assert.deepEqual(j.peers.map((p) => p.id), m.all.map((c) => c.id));
    assert.deepEqual(byId[m.guest.id], { id: m.guest.id, name: m.guest.joined.displayName, group: 'guest',
                                         hand: true, language: '' });
    assert.equal(byId[m.interpreter.id].language, 'ru');
    assert.equal(byId[m.display.id].group, 'display');
    await Promise.all([...m.all, late].map((c) => c.close()));
  });

  it('drops the speaking-time timer when the floor passes', async () => {
    const m = await hallMeet();
    const other = await join(srv.wsUrl, { code: m.hall.code, role: 'guest' });
    for (const member of m.all) await member.expect('peer-joined');
    m.all.push(other);
    await perform(m, (x) => [x.hall, { type: 'set-floor', peer: x.guest.id }]);
    await perform(m, (x) => [x.hall, { type: 'floor-timer', action: 'start', seconds: 60 }]);
    await perform(m, (x) => [x.hall, { type: 'set-floor', peer: other.id }]);
    const late = await join(srv.wsUrl, { code: m.hall.code, role: 'display' });
    assert.deepEqual(late.joined.floorTimer, { running: false });
    assert.equal(late.joined.floor, other.id);
    await Promise.all([...m.all, late].map((c) => c.close()));
  });

  it('sends "slow-down" to hall and guests and confirms it to the interpreter', async () => {
    const m = await hallMeet();
    const second = await join(srv.wsUrl, { code: m.hall.code, role: 'interpreter', name: 'Dolmetscherin' });
    for (const member of m.all) await member.expect('peer-joined');
    second.send({ type: 'slow-down' });
    assert.deepEqual(await second.next(), { type: 'slow-down-sent' });
    assert.deepEqual(await m.hall.next(), { type: 'slow-down', name: 'Dolmetscherin' });
    assert.deepEqual(await m.guest.next(), { type: 'slow-down', name: 'Dolmetscherin' });
    await expectQuiet([second, m.interpreter, m.display]);
    await Promise.all([...m.all, second].map((c) => c.close()));
  });

  it('delivers a guest\'s reaction to the presentation screen', async () => {
    const m = await hallMeet();
    for (const kind of ['heart', 'thumbsup', 'fist']) {
      m.guest.send({ type: 'reaction', kind });
      assert.deepEqual(await m.display.next(), { type: 'reaction', kind });
    }
    await Promise.all(m.all.map((c) => c.close()));
  });

  // Requests from a role they are not meant for, or out of range: only the sender hears a
  // "notice", nothing changes and nobody else hears anything.
  const refused = [
    ['set-floor from a guest', (m) => [m.guest, { type: 'set-floor', peer: m.guest.id }]],
    ['set-floor to an interpreter', (m) => [m.hall, { type: 'set-floor', peer: m.interpreter.id }]],
    ['set-floor to an unknown id', (m) => [m.hall, { type: 'set-floor', peer: 'ffff' }]],
    ['set-floor without peer', (m) => [m.hall, { type: 'set-floor' }]],
    ['release-floor from a guest without the floor', (m) => [m.guest, { type: 'release-floor' }]],
    ['release-floor from the hall', (m) => [m.hall, { type: 'release-floor' }]],
    ['set-interpreter-output from an interpreter', (m) => [m.interpreter, { type: 'set-interpreter-output', peer: m.interpreter.id }]],
    ['set-interpreter-output to a guest', (m) => [m.hall, { type: 'set-interpreter-output', peer: m.guest.id }]],
    ['set-language from a guest', (m) => [m.guest, { type: 'set-language', language: 'en' }]],
    ['set-language with an unknown code', (m) => [m.interpreter, { type: 'set-language', language: 'xx' }]],
    ['raise-hand from the hall', (m) => [m.hall, { type: 'raise-hand', raised: true }]],
    ['raise-hand with a text', (m) => [m.guest, { type: 'raise-hand', raised: 'true' }]],
    ['floor-timer from a guest', (m) => [m.guest, { type: 'floor-timer', action: 'start', seconds: 60 }]],
    ['floor-timer of 9 s', (m) => [m.hall, { type: 'floor-timer', action: 'start', seconds: 9 }]],
    ['floor-timer of 7201 s', (m) => [m.hall, { type: 'floor-timer', action: 'start', seconds: 7201 }]],
    ['floor-timer of null s', (m) => [m.hall, { type: 'floor-timer', action: 'start', seconds: null }]],
    ['floor-timer of "60" s', (m) => [m.hall, { type: 'floor-timer', action: 'start', seconds: '60' }]],
    ['floor-timer with an unknown action', (m) => [m.hall, { type: 'floor-timer', action: 'pause' }]],
    ['floor-timer while nobody has the floor', (m) => [m.hall, { type: 'floor-timer', action: 'start', seconds: 60 }]],
    ['slow-down from a guest', (m) => [m.guest, { type: 'slow-down' }]],
    ['reaction from the hall', (m) => [m.hall, { type: 'reaction', kind: 'heart' }]],
    ['reaction of an unknown kind', (m) => [m.guest, { type: 'reaction', kind: 'poop' }]],
    ['media from the presentation screen', (m) => [m.display, { type: 'media', mic: true, cam: true, mirror: false }]],
    ['a second join', (m) => [m.guest, { type: 'join', code: 'other-meet', name: 'x', role: 'admin' }]],
  ];
  for (const [name, request] of refused) {
    it(`changes nothing on ${name}`, async () => {
      const m = await hallMeet();
      const [from, message] = request(m);
      from.send(message);
      assert.equal((await from.next()).type, 'notice');
      await expectQuiet(m.all);
      const late = await join(srv.wsUrl, { code: m.hall.code, role: 'guest' });
      assert.equal(late.joined.floor, '');
      assert.equal(late.joined.interpreterOutput, '');
      assert.deepEqual(late.joined.floorTimer, { running: false });
      assert.ok(late.joined.peers.every((p) => p.hand === false && p.language === ''));
      await Promise.all([...m.all, late].map((c) => c.close()));
    });
  }
});

describe('leaving', () => {
  const ways = [['"leave"', (c) => { c.send({ type: 'leave' }); return c.closed; }],
                ['a closed socket', (c) => c.close()],
                ['a dropped connection', (c) => c.drop()]];
  for (const [how, leave] of ways) {
    it(`announces "peer-left" after ${how} and clears what the member held`, async () => {
      const [hall, guest, interpreter] = await meet(srv.wsUrl, ['admin', 'guest', 'interpreter']);
      hall.send({ type: 'set-interpreter-output', peer: interpreter.id });
      hall.send({ type: 'set-floor', peer: guest.id });
      for (const c of [hall, guest, interpreter]) {
        await c.expect('interpreter-output');
        await c.expect('floor');
      }
      await leave(interpreter);
      for (const c of [hall, guest]) {
        assert.deepEqual(await c.next(), { type: 'peer-left', id: interpreter.id });
        assert.deepEqual(await c.next(), { type: 'interpreter-output', peer: '' });
      }
      await leave(guest);
      assert.deepEqual(await hall.next(), { type: 'peer-left', id: guest.id });
      assert.deepEqual(await hall.next(), { type: 'floor', peer: '' });
      await hall.expectNothing();
      await hall.close();
    });
  }

  it('ignores requests after "leave"', async () => {
    const [hall, guest] = await meet(srv.wsUrl, ['admin', 'guest']);
    guest.send({ type: 'leave' });
    guest.send({ type: 'raise-hand', raised: true });
    await guest.closed;
    await hall.expect('peer-left');
    await hall.expectNothing();
    await hall.close();
  });
});

describe('bad input', () => {
  const frames = [
    ['text that is no JSON', '{"type":"ping"'],
    ['a JSON array', '[1,2,3]'],
    ['a JSON text', '"join"'],
    ['an object without type', '{"code":"abcdef"}'],
    ['a type that is no string', '{"type":7}'],
    ['a binary frame', Buffer.from('{"type":"set-floor","peer":""}')],
    ['deeply nested data', `{"type":"signal","to":"x","data":${'['.repeat(20000)}${']'.repeat(20000)}}`],
    ['deeply nested text', `{"type":"signal","to":"x","data":${'{"a":'.repeat(5000)}1${'}'.repeat(5000)}}`],
  ];
  for (const [what, frame] of frames) {
    it(`drops ${what} silently and goes on`, async () => {
      const [hall, guest] = await meet(srv.wsUrl, ['admin', 'guest']);
      hall.send(frame);
      await expectQuiet([hall, guest]);
      await Promise.all([hall.close(), guest.close()]);
    });
  }

  it('answers an unknown type with a notice', async () => {
    const [hall] = await meet(srv.wsUrl, ['admin']);
    hall.send({ type: 'teleport' });
    assert.equal((await hall.next()).type, 'notice');
    await hall.close();
  });

  it('closes a connection that sends a frame over the limit, and only that one', async () => {
    const [hall, guest] = await meet(srv.wsUrl, ['admin', 'guest']);
    guest.send({ type: 'signal', to: hall.id, data: { sdp: 'x'.repeat(70 * 1024) } });
    assert.equal((await guest.closed).code, 1009);
    await hall.expect('peer-left');
    await hall.expectNothing();
    await hall.close();
  });

  it('closes a connection that floods, and keeps serving the others', async () => {
    const flood = await startServer({ rateLimit: 50, rateBurst: 100 });
    try {
      const [hall, guest] = await meet(flood.wsUrl, ['admin', 'guest']);
      for (let i = 0; i < 500; ++i) guest.send({ type: 'media', mic: true, cam: true, mirror: false });
      assert.equal((await guest.closed).code, 1008);
      let left = false;
      while (!left) left = (await hall.next()).type === 'peer-left';
      await hall.expectNothing();
      await hall.close();
    } finally {
      await flood.stop();
    }
  });

  it('closes a member that does not read its messages', async () => {
    const [hall, guest] = await meet(srv.wsUrl, ['admin', 'guest']);
    guest.ws._socket.pause();  // stop reading; the server's queue for it grows
    const data = { sdp: 'y'.repeat(60000) };
    for (let i = 0; i < 400; ++i) hall.send({ type: 'signal', to: guest.id, data });
    await hall.expect('peer-left', 15000);
    guest.ws._socket.resume();
    await guest.closed;
    await hall.close();
  });

  it('keeps serving after all of this', async () => {
    const [hall, guest] = await meet(srv.wsUrl, ['admin', 'guest']);
    await expectQuiet([hall, guest]);
    await Promise.all([hall.close(), guest.close()]);
  });
});
