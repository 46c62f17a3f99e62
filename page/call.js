'use strict';
// Meeting page: media capture, signalling, the full mesh of peer connections and the tiles.
// The host drives it only through window.PV and listens to the events that emit() posts.
(function () {
  const PING_INTERVAL_MS = 25000;
  const SLOWDOWN_BLINK_MS = 6000;
  const NO_SERVER = 'Keine Verbindung zum Palaverium-Server.';
  const GROUP_LABELS = { admin: 'Admin · Saal', interpreter: 'Übersetzer', guest: 'Gast' };
  const REACTIONS = { heart: '\u2764\uFE0F', thumbsup: '\u{1F44D}', fist: '\u270A' };
  const STATE_TEXTS = {
    new: 'verbinde ...', connecting: 'verbinde ...', disconnected: 'unterbrochen', failed: 'fehlgeschlagen',
  };

  // Meeting state: one set per page load.
  let cfg = null;
  let ws = null;
  let localStream = null;
  let selfId = null;
  let selfName = '';
  let selfGroup = 'guest';
  let selfHand = false;
  let selfLanguage = '';
  let hallLanguage = '';
  let iceServers = [];
  let pingTimer = null;
  let leaving = false;
  let micOn = true;
  let camOn = true;
  let mirrored = false;
  let displayMode = false;
  let guestView = false;
  const peers = new Map();
  let messageQueue = Promise.resolve();

  // Room state announced by the server, and this computer's audio choices.
  let interpreterOutputPeer = '';
  let floorPeer = '';
  let floorTimer = null;
  let floorTimerInterval = null;
  let live = false;
  let slowDownTimer = null;
  let hallDevice = '';
  let interpreterDevice = '';
  let interpreterHallDevice = '';
  let speakerDevice = '';
  let routingQueue = Promise.resolve();
  const deviceContexts = new Map();

  const grid = document.getElementById('grid');
  const emptyNotice = document.getElementById('empty');
  const slowDownDot = document.getElementById('slowdown');
  const liveDot = document.getElementById('live');
  const reactionsLayer = document.getElementById('reactions');

  // Incoming values are read with defaults and never throw.
  function str(v) { return typeof v === 'string' ? v : ''; }
  function num(v) { return typeof v === 'number' && Number.isFinite(v) ? v : 0; }
  function isSelf(id) { return !!selfId && id === selfId; }

  // ---- Host bridge -------------------------------------------------------------------

  function emit(type, payload) {
    const text = JSON.stringify(Object.assign({ type }, payload));
    const webview = window.chrome && window.chrome.webview;
    if (webview && typeof webview.postMessage === 'function') webview.postMessage(text);
    else console.log('PVEVENT:' + text);
  }

  // ---- Signalling --------------------------------------------------------------------

  function send(msg) {
    if (ws && ws.readyState === WebSocket.OPEN) ws.send(JSON.stringify(msg));
  }

  function openSocket() {
    let socket;
    try {
      socket = new WebSocket(str(cfg.wsUrl));
    } catch (err) {
      // A malformed address never opens; the host hears the same as for a refused one.
      console.error('WebSocket:', err);
      emit('error', { message: NO_SERVER });
      cleanup();
      return;
    }
    ws = socket;
    socket.onopen = () => {
      send({
        type: 'join',
        code: str(cfg.code),
        name: str(cfg.displayName),
        role: str(cfg.role) || 'guest',
        hallLanguage: str(cfg.hallLanguage),
        clientOs: str(cfg.clientOs),
        clientHash: str(cfg.clientHash),
      });
      pingTimer = setInterval(() => send({ type: 'ping' }), PING_INTERVAL_MS);
    };
    socket.onmessage = (ev) => receive(ev.data);
    socket.onclose = () => {
      if (leaving) return;
      emit('error', { message: NO_SERVER });
      cleanup();
    };
  }

  function receive(text) {
    let msg;
    try {
      msg = JSON.parse(text);
    } catch (err) {
      return;
    }
    if (!msg || typeof msg !== 'object' || Array.isArray(msg)) return;
    // The server's error text must reach the host before the socket's close does.
    if (msg.type === 'error' || msg.type === 'update-required') {
      handleMessage(msg);
      return;
    }
    messageQueue = messageQueue
      .then(() => (leaving ? undefined : handleMessage(msg)))
      .catch((err) => console.error('Nachricht "' + str(msg.type) + '" fehlgeschlagen:', err));
  }

  const handlers = {
    'joined': onJoined,
    'peer-joined': onPeerJoined,
    'peer-left': (msg) => removePeer(str(msg.id)),
    'signal': (msg) => onSignal(str(msg.from), msg.data),
    'media': onMedia,
    'interpreter-output': onInterpreterOutput,
    'slow-down': (msg) => showSlowDown(str(msg.name)),
    'slow-down-sent': () => emit('slow-down-sent'),
    'language': onLanguage,
    'hand': onHand,
    'floor': onFloor,
    'floor-timer': (msg) => applyFloorTimer(msg),
    'reaction': onReaction,
    'update-required': (msg) => emit('update-required',
      { message: msg.message, url: msg.url, hash: msg.hash, size: msg.size }),
    'notice': (msg) => emit('warning', { message: str(msg.message) }),
    'error': onError,
    'pong': () => {},
  };

  function handleMessage(msg) {
    const type = str(msg.type);
    if (!Object.prototype.hasOwnProperty.call(handlers, type)) {
      console.warn('Unbekannte Nachricht ' + JSON.stringify(msg));
      return undefined;
    }
    return handlers[type](msg);
  }

  async function onJoined(msg) {
    selfId = str(msg.selfId);
    selfName = str(msg.displayName) || str(cfg.displayName);
    selfGroup = str(msg.group) || 'guest';
    interpreterOutputPeer = str(msg.interpreterOutput);
    floorPeer = str(msg.floor);
    hallLanguage = str(msg.hallLanguage);
    iceServers = Array.isArray(msg.iceServers) ? msg.iceServers : [];
    selfHand = false;
    selfLanguage = '';
    dropFloorTimer();

    guestView = selfGroup === 'guest' && !displayMode;
    document.body.classList.toggle('guest-view', guestView);

    if (!displayMode) {
      const { tile, video } = addTile(selfId, selfName, true, selfGroup);
      video.srcObject = localStream;
      setTileMedia(tile, micOn && hasTrack('audio'), camOn && hasTrack('video'), mirrored);
    }
    emit('joined', { roomId: str(msg.roomId), created: !!msg.created, group: selfGroup, hallLanguage });
    emitRoster();
    updateLive();

    for (const record of Array.isArray(msg.peers) ? msg.peers : []) {
      if (!record || typeof record !== 'object') continue;
      const id = str(record.id);
      if (!id || isSelf(id) || peers.has(id)) continue;
      const peer = createPeer(id, str(record.name), true, str(record.group), record);
      await makeOffer(peer);
      // An "error" may have ended the meeting while the offer was being made.
      if (leaving) return;
    }

    emitRoster();
    updateFloorView();
    applyFloorTimer(msg.floorTimer);
    emit('floor', { peer: floorPeer, name: floorName(), self: isSelf(floorPeer) });
    sendMediaState();
  }

  function onPeerJoined(msg) {
    const record = msg.peer;
    if (!record || typeof record !== 'object') throw new Error('"peer-joined" ohne peer');
    const id = str(record.id);
    if (id && !isSelf(id) && !peers.has(id)) {
      createPeer(id, str(record.name), false, str(record.group), record);
      updateFloorView();
      renderFloorTimer();
    }
    sendMediaState();
  }

  function onMedia(msg) {
    const peer = peers.get(str(msg.from));
    if (peer) setTileMedia(peer.tile, msg.mic, msg.cam, msg.mirror);
  }

  function onInterpreterOutput(msg) {
    interpreterOutputPeer = str(msg.peer);
    emitRoster();
    applyRouting();
    updateLive();
  }

  function onLanguage(msg) {
    const peerId = str(msg.peer);
    const language = str(msg.language);
    if (isSelf(peerId)) selfLanguage = language;
    else if (peers.has(peerId)) peers.get(peerId).language = language;
    emit('language', { peer: peerId, language, self: isSelf(peerId) });
    emitRoster();
  }

  function onHand(msg) {
    const peerId = str(msg.peer);
    const raised = !!msg.raised;
    if (isSelf(peerId)) {
      selfHand = raised;
      emit('hand', { raised });
    } else if (peers.has(peerId)) {
      peers.get(peerId).hand = raised;
    }
    emitRoster();
  }

  function onFloor(msg) {
    floorPeer = str(msg.peer);
    if (isSelf(floorPeer)) selfHand = false;
    emitRoster();
    applyRouting();
    updateFloorView();
    if (floorTimer && floorTimer.peer !== floorPeer) applyFloorTimer(null);
    emit('floor', { peer: floorPeer, name: floorName(), self: isSelf(floorPeer) });
  }

  function onReaction(msg) {
    const kind = str(msg.kind);
    if (!Object.prototype.hasOwnProperty.call(REACTIONS, kind)) return;
    if (displayMode) showReaction(kind);
    emit('reaction', { kind });
  }

  function onError(msg) {
    emit('error', { message: str(msg.message) });
    cleanup();
  }

  // ---- Local media -------------------------------------------------------------------

  function videoConstraints(deviceId) {
    const c = { width: { ideal: 1280 }, height: { ideal: 720 }, frameRate: { ideal: 30 } };
    if (deviceId) c.deviceId = { exact: deviceId };
    return c;
  }

  function audioConstraints(deviceId) {
    const c = { echoCancellation: true, noiseSuppression: true, autoGainControl: true };
    if (deviceId) c.deviceId = { exact: deviceId };
    return c;
  }

  async function capture(constraints) {
    try {
      return await navigator.mediaDevices.getUserMedia(constraints);
    } catch (err) {
      return null;
    }
  }

  async function getMedia() {
    if (displayMode) return new MediaStream();
    const mic = str(cfg.micDevice);
    const cam = str(cfg.camDevice);
    if (cam === 'none') return (await capture({ audio: audioConstraints(mic) })) || new MediaStream();

    let stream = await capture({ audio: audioConstraints(mic), video: videoConstraints(cam) });
    // The saved devices may be gone: try the defaults before giving anything up.
    if (!stream && (mic || cam)) {
      stream = await capture({ audio: audioConstraints(''), video: videoConstraints('') });
    }
    if (stream) return stream;
    stream = await capture({ audio: audioConstraints('') });
    if (stream) {
      emit('warning', { message: 'Keine Kamera verfügbar - nur Audio.' });
      return stream;
    }
    emit('warning', { message: 'Weder Kamera noch Mikrofon verfügbar - nur Empfang.' });
    return new MediaStream();
  }

  function hasTrack(kind) {
    return !!localStream && localStream.getTracks().some((t) => t.kind === kind);
  }

  function stopTracks(stream) {
    if (stream) stream.getTracks().forEach((t) => t.stop());
  }

  function sendMediaState() {
    if (displayMode || !localStream) return;
    send({ type: 'media', mic: micOn && hasTrack('audio'), cam: camOn && hasTrack('video'), mirror: mirrored });
  }

  function setTracksEnabled(kind, on) {
    if (!localStream) return;
    localStream.getTracks().forEach((t) => { if (t.kind === kind) t.enabled = on; });
  }

  function ownTile() {
    return grid.querySelector('.tile.local');
  }

  // ---- Mesh --------------------------------------------------------------------------

  // `record` (optional) carries the member's hand and language, taken over before the
  // first roster report so that it shows them at once.
  function createPeer(id, name, initiator, group, record) {
    const pc = new RTCPeerConnection({
      iceServers,
      iceTransportPolicy: cfg.forceRelay ? 'relay' : 'all',
      // Every member runs this page, so audio and video always share one transport: gathering
      // one from the start halves the candidates that queue up while a mesh forms.
      bundlePolicy: 'max-bundle',
    });
    group = group || 'guest';
    const { tile, video } = addTile(id, name, false, group);
    const peer = {
      id, name, group, pc, initiator, pending: [], tile, video, stream: null,
      hand: !!(record && record.hand), language: record ? str(record.language) : '', taps: new Map(),
    };
    if (group === 'display') tile.hidden = true;
    if (displayMode) video.muted = true;
    peers.set(id, peer);
    updateLayout();
    emitRoster();

    const stream = localStream || new MediaStream();
    stream.getTracks().forEach((t) => pc.addTrack(t, stream));
    // Without own media the connection must still receive the member's.
    if (!stream.getAudioTracks().length) pc.addTransceiver('audio', { direction: 'recvonly' });
    if (!stream.getVideoTracks().length) pc.addTransceiver('video', { direction: 'recvonly' });

    pc.onicecandidate = (ev) => {
      if (ev.candidate && ev.candidate.candidate) {
        send({ type: 'signal', to: id, data: { candidate: ev.candidate.toJSON() } });
      }
    };
    pc.ontrack = (ev) => {
      const incoming = ev.streams[0] || new MediaStream([ev.track]);
      peer.stream = incoming;
      if (video.srcObject !== incoming) video.srcObject = incoming;
      applyRouting();
    };
    pc.onconnectionstatechange = () => {
      const state = pc.connectionState;
      tile.dataset.state = state;
      tile.querySelector('.state').textContent =
        Object.prototype.hasOwnProperty.call(STATE_TEXTS, state) ? STATE_TEXTS[state] : state;
      // Only the side that made the first offer restarts, so two offers never cross.
      if (state === 'failed' && peer.initiator) {
        makeOffer(peer, true).catch((err) => console.warn('ICE-Neustart fehlgeschlagen:', err));
      }
    };
    return peer;
  }

  async function makeOffer(peer, restart = false) {
    const offer = await peer.pc.createOffer(restart ? { iceRestart: true } : undefined);
    await peer.pc.setLocalDescription(offer);
    send({ type: 'signal', to: peer.id, data: { description: peer.pc.localDescription.toJSON() } });
  }

  async function onSignal(from, data) {
    data = data && typeof data === 'object' ? data : {};
    const description = data.description && typeof data.description === 'object' ? data.description : null;
    let peer = peers.get(from);
    if (!peer) {
      if (!description || description.type !== 'offer' || !from || isSelf(from)) return;
      peer = createPeer(from, 'Teilnehmer', false, '');
    }
    const pc = peer.pc;
    if (description) {
      await pc.setRemoteDescription(description);
      if (description.type === 'offer') {
        await pc.setLocalDescription(await pc.createAnswer());
        send({ type: 'signal', to: from, data: { description: pc.localDescription.toJSON() } });
      }
      for (const candidate of peer.pending.splice(0)) await addCandidate(pc, candidate);
    } else if (data.candidate) {
      if (pc.remoteDescription) await addCandidate(pc, data.candidate);
      else peer.pending.push(data.candidate);
    }
  }

  async function addCandidate(pc, candidate) {
    try {
      await pc.addIceCandidate(candidate);
    } catch (err) {
      console.warn('ICE-Kandidat abgelehnt:', err);
    }
  }

  function removePeer(id) {
    const peer = peers.get(id);
    if (!peer) return;
    peers.delete(id);
    releaseRoute(peer);
    const pc = peer.pc;
    pc.onicecandidate = pc.ontrack = pc.onconnectionstatechange = null;
    try {
      pc.close();
    } catch (err) {
      // already closed
    }
    peer.video.srcObject = null;
    peer.tile.remove();
    updateLayout();
    emitRoster();
    applyRouting();
  }

  function emitRoster() {
    if (selfId === null) return;
    const participants = [
      { id: selfId, name: selfName, group: selfGroup, self: true, hand: selfHand, language: selfLanguage },
    ];
    for (const p of peers.values()) {
      if (p.group === 'display') continue;
      participants.push({ id: p.id, name: p.name, group: p.group, self: false, hand: !!p.hand, language: p.language || '' });
    }
    emit('roster', { participants, interpreterOutput: interpreterOutputPeer, floor: floorPeer });
  }

  function cleanup() {
    leaving = true;
    clearInterval(pingTimer);
    pingTimer = null;

    clearTimeout(slowDownTimer);
    slowDownTimer = null;
    slowDownDot.classList.remove('active');
    liveDot.classList.remove('active');
    reactionsLayer.replaceChildren();
    document.body.classList.remove('floor-view');
    dropFloorTimer();
    floorPeer = '';
    selfHand = false;
    live = false;
    interpreterOutputPeer = '';

    for (const id of Array.from(peers.keys())) removePeer(id);
    closeDeviceContexts();

    if (ws) {
      ws.onopen = ws.onmessage = ws.onclose = null;
      try {
        ws.close();
      } catch (err) {
        // already closed
      }
      ws = null;
    }
    stopTracks(localStream);
    localStream = null;
    grid.replaceChildren();
  }

  async function start(config) {
    if (cfg) return; // one meeting per page load
    cfg = config && typeof config === 'object' ? config : {};
    leaving = false;
    mirrored = !!cfg.mirror;
    displayMode = cfg.role === 'display';
    hallDevice = str(cfg.hallDevice);
    interpreterDevice = str(cfg.interpreterDevice);
    interpreterHallDevice = str(cfg.interpreterHallDevice);
    speakerDevice = str(cfg.speakerDevice);
    document.body.dataset.selfpos = str(cfg.selfPosition) || 'bottom-right';

    const stream = await getMedia();
    if (leaving) {
      // Left while the capture ran: the meeting is over, so do not join after all.
      stopTracks(stream);
      return;
    }
    localStream = stream;
    // Switches flipped while the capture ran must hold for the tracks, not just the marks.
    setTracksEnabled('audio', micOn);
    setTracksEnabled('video', camOn);

    watchDevices();
    openSocket();
  }

  function leave() {
    send({ type: 'leave' });
    cleanup();
    emit('closed');
  }

  function setMic(on) {
    micOn = !!on;
    setTracksEnabled('audio', micOn);
    const tile = ownTile();
    if (tile) tile.classList.toggle('mic-off', !micOn);
    sendMediaState();
  }

  function setCam(on) {
    camOn = !!on;
    setTracksEnabled('video', camOn);
    const tile = ownTile();
    if (tile) tile.classList.toggle('cam-off', !camOn);
    sendMediaState();
  }

  function setMirror(on) {
    mirrored = !!on;
    const tile = ownTile();
    if (tile) tile.classList.toggle('mirror', mirrored);
    sendMediaState();
  }

  // ---- Tiles and layout --------------------------------------------------------------

  function initials(name) {
    return (name || '?')
      .split(/\s+/)
      .filter((part) => part !== '')
      .slice(0, 2)
      .map((part) => part.charAt(0).toUpperCase())
      .join('');
  }

  function element(tag, className, text) {
    const el = document.createElement(tag);
    if (className) el.className = className;
    if (text !== undefined) el.textContent = text;
    return el;
  }

  function addTile(id, name, local, group) {
    const tile = element('div', local ? 'tile local' : 'tile');
    tile.id = 'tile-' + id;
    const video = element('video');
    video.autoplay = true;
    video.playsInline = true;
    video.muted = local; // the own voice is never played back
    const label = element('div', 'name');
    label.append(local ? name + ' (Du)' : name, element('span', 'mic-off', '\u{1F507}'), element('span', 'group'));
    tile.append(video, element('div', 'avatar', initials(name)), label, element('div', 'state', 'verbinde ...'));
    setTileGroup(tile, group);
    grid.append(tile);
    updateLayout();
    return { tile, video };
  }

  function setTileGroup(tile, group) {
    tile.dataset.group = group;
    tile.querySelector('.name .group').textContent =
      Object.prototype.hasOwnProperty.call(GROUP_LABELS, group) ? GROUP_LABELS[group] : group;
  }

  function setTileMedia(tile, mic, cam, mirror) {
    tile.classList.toggle('mic-off', !mic);
    tile.classList.toggle('cam-off', !cam);
    tile.classList.toggle('mirror', !!mirror);
  }

  function inGrid(tile) {
    if (tile.dataset.group === 'display') return false;
    if (guestView) return !tile.classList.contains('local') && tile.dataset.group === 'admin';
    return true;
  }

  function gridTiles() {
    return Array.from(grid.children).filter(inGrid);
  }

  function updateLayout() {
    document.body.classList.toggle('guest-view', guestView);
    const count = gridTiles().length;
    const columns = Math.max(1, Math.ceil(Math.sqrt(count)));
    const rows = Math.max(1, Math.ceil(count / columns));
    grid.style.gridTemplateColumns = 'repeat(' + columns + ', minmax(0, 1fr))';
    grid.style.gridTemplateRows = 'repeat(' + rows + ', minmax(0, 1fr))';
    emptyNotice.hidden = count > 0;
    if (guestView) emptyNotice.textContent = 'Warte auf die Bühne ...';
    emit('participants', { count });
    emitLayout();
  }

  function round3(x) {
    return Math.round(x * 1000) / 1000;
  }

  function tileRect(tile) {
    const w = window.innerWidth;
    const h = window.innerHeight;
    const r = tile.getBoundingClientRect();
    return {
      area: round3((r.width * r.height) / (w * h)),
      right: round3((w - r.right) / w),
      bottom: round3((h - r.bottom) / h),
      left: round3(r.left / w),
      top: round3(r.top / h),
    };
  }

  function timerRect() {
    const bar = grid.querySelector('.tile .floor-timer');
    if (!bar) return null;
    const tile = bar.closest('.tile');
    const t = tile.getBoundingClientRect();
    const b = bar.getBoundingClientRect();
    const label = bar.querySelector('.label');
    return {
      tile: tile.id.slice('tile-'.length),
      height: t.height ? round3(b.height / t.height) : 0,
      top: t.height ? round3((b.top - t.top) / t.height) : 0,
      center: t.width ? round3(((b.left + b.right) / 2 - t.left) / t.width) : 0,
      label: label ? label.textContent : '',
    };
  }

  function emitLayout() {
    if (selfId === null) return;
    const tiles = gridTiles();
    const own = displayMode ? null : ownTile();
    const floorHolder = floorPeer ? peers.get(floorPeer) : null;
    emit('layout', {
      guestView,
      visible: tiles.map((t) => t.dataset.group),
      self: own ? tileRect(own) : null,
      floor: floorHolder ? Object.assign({ name: floorHolder.name }, tileRect(floorHolder.tile)) : null,
      timer: timerRect(),
      labels: tiles.map((t) => t.querySelector('.name').innerText.trim()),
    });
  }

  function setSelfPosition(position) {
    document.body.dataset.selfpos = position || 'bottom-right';
    requestAnimationFrame(emitLayout);
  }

  // ---- Floor and indicators ----------------------------------------------------------

  function floorName() {
    if (!floorPeer) return '';
    if (isSelf(floorPeer)) return selfName;
    const peer = peers.get(floorPeer);
    return peer ? peer.name : '';
  }

  function updateFloorView() {
    const target = floorPeer ? 'tile-' + floorPeer : null;
    for (const tile of grid.children) tile.classList.toggle('floor', tile.id === target);
    document.body.classList.toggle('floor-view', displayMode && !!floorPeer && peers.has(floorPeer));
    emitLayout();
  }

  function dropFloorTimer() {
    floorTimer = null;
    clearInterval(floorTimerInterval);
    floorTimerInterval = null;
  }

  function applyFloorTimer(state) {
    const running = !!(state && typeof state === 'object' && state.running);
    if (running) {
      floorTimer = {
        peer: str(state.peer),
        durationMs: num(state.durationMs),
        endsAt: performance.now() + num(state.remainingMs),
      };
    } else {
      floorTimer = null;
    }
    renderFloorTimer();
    emit('floor-timer', running
      ? { running: true, peer: floorTimer.peer, durationMs: floorTimer.durationMs, remainingMs: num(state.remainingMs) }
      : { running: false, peer: '', durationMs: 0, remainingMs: 0 });
    requestAnimationFrame(emitLayout);
  }

  function showSlowDown(name) {
    slowDownDot.classList.add('active');
    clearTimeout(slowDownTimer);
    slowDownTimer = setTimeout(() => slowDownDot.classList.remove('active'), SLOWDOWN_BLINK_MS);
    emit('slow-down', { name });
  }

  function updateLive() {
    const now = isSelf(interpreterOutputPeer);
    liveDot.classList.toggle('active', now);
    if (now !== live) {
      live = now;
      emit('live', { live });
    }
  }

  // ==== Seam: speaking-time bar and reactions on screen ===============================
  // Drawing the bar on the floor holder's tile and floating reactions over the screen are
  // still to come. The state, the events and the layout report above do not depend on it.

  function renderFloorTimer() {
    clearInterval(floorTimerInterval);
    floorTimerInterval = null;
  }

  function showReaction(kind) {}

  // ==== Seam: audio routing ===========================================================
  // Every member plays through its own video element on the default output for now.

  function applyRouting() {
    routingQueue = routingQueue.then(doApplyRouting).catch((err) => console.error('Audio-Routing:', err));
    return routingQueue;
  }

  function doApplyRouting() {}

  function releaseRoute(peer) {
    for (const tap of peer.taps.values()) {
      try {
        tap.source.disconnect();
      } catch (err) {
        // already disconnected
      }
    }
    peer.taps = new Map();
  }

  function closeDeviceContexts() {
    for (const context of deviceContexts.values()) context.close().catch(() => {});
    deviceContexts.clear();
  }

  function setOutput(assign) {
    return (deviceId) => {
      assign(deviceId ? String(deviceId) : '');
      applyRouting();
    };
  }

  // ==== Seam: device inventory, input switching and statistics ========================

  function watchDevices() {
    if (displayMode || !navigator.mediaDevices) return;
    navigator.mediaDevices.addEventListener('devicechange', emitOutputs);
    emitOutputs();
  }

  function emitOutputs() {}

  function switchInput(kind, deviceId) {
    return Promise.resolve();
  }

  async function stats() {
    return [];
  }

  // ---- Page API ----------------------------------------------------------------------

  const PV = {
    start,
    leave,
    setMic,
    setCam,
    setMirror,
    slowDown: () => send({ type: 'slow-down' }),
    reportStats: () => stats().then((list) => emit('stats', { peers: list })),
    stats,
    setInterpreterOutput: (peerId) => send({ type: 'set-interpreter-output', peer: peerId ? String(peerId) : '' }),
    setFloor: (peerId) => send({ type: 'set-floor', peer: peerId ? String(peerId) : '' }),
    startFloorTimer: (seconds) => {
      const n = Number(seconds);
      send({ type: 'floor-timer', action: 'start', seconds: Number.isFinite(n) ? Math.round(n) : null });
    },
    stopFloorTimer: () => send({ type: 'floor-timer', action: 'stop' }),
    setHallDevice: setOutput((id) => { hallDevice = id; }),
    setInterpreterDevice: setOutput((id) => { interpreterDevice = id; }),
    setInterpreterHallDevice: setOutput((id) => { interpreterHallDevice = id; }),
    setSpeakerDevice: setOutput((id) => { speakerDevice = id; }),
    setMicDevice: (deviceId) => switchInput('audio', deviceId ? String(deviceId) : ''),
    setCamDevice: (deviceId) => switchInput('video', deviceId ? String(deviceId) : ''),
    setSelfPosition,
    raiseHand: (raised) => send({ type: 'raise-hand', raised: !!raised }),
    releaseFloor: () => send({ type: 'release-floor' }),
    react: (kind) => {
      if (Object.prototype.hasOwnProperty.call(REACTIONS, kind)) send({ type: 'reaction', kind });
    },
    setLanguage: (language) => send({ type: 'set-language', language: language ? String(language) : '' }),
  };
  window.PV = PV;
})();
