'use strict';
// Baseline for the relay benchmark: the same join and signal relay, as small as the `ws`
// package allows (no roles, no checks, no room state). Prints "listening on HOST:PORT".
const WebSocket = require('ws');

const rooms = new Map();  // code -> Map(id -> socket)
let nextId = 0;
const server = new WebSocket.Server({ host: '127.0.0.1', port: Number(process.argv[2] || 0), path: '/ws' });

server.on('connection', (ws) => {
  let room = null;
  let id = null;
  ws.on('message', (data) => {
    let m;
    try { m = JSON.parse(data); } catch { return; }
    if (m.type === 'signal' && room) {
      const target = room.get(m.to);
      if (target) target.send(JSON.stringify({ type: 'signal', from: id, data: m.data }));
    } else if (m.type === 'join' && !room) {
      id = String(++nextId);
      room = rooms.get(m.code) || new Map();
      rooms.set(m.code, room);
      const peers = [...room.keys()].map((peer) => ({ id: peer, name: '', group: 'guest', hand: false, language: '' }));
      const announce = JSON.stringify({ type: 'peer-joined', peer: { id, name: m.name, group: 'guest', hand: false, language: '' } });
      for (const other of room.values()) other.send(announce);
      room.set(id, ws);
      ws.send(JSON.stringify({ type: 'joined', selfId: id, peers }));
    } else if (m.type === 'ping') {
      ws.send('{"type":"pong"}');
    }
  });
  ws.on('close', () => {
    if (!room) return;
    room.delete(id);
    const left = JSON.stringify({ type: 'peer-left', id });
    for (const other of room.values()) other.send(left);
  });
});
server.on('listening', () => process.stderr.write(`listening on 127.0.0.1:${server.address().port}\n`));
process.on('SIGTERM', () => process.exit(0));
