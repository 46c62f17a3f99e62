'use strict';
// Meeting page: media capture, signalling, the full mesh of peer connections and the tiles.
// The host drives it only through window.PV and listens to the events that emit() posts.
(function () {
  const PING_INTERVAL_MS = 25000;
  const SLOWDOWN_BLINK_MS = 6000;
  const FLOOR_TIMER_WARN_MS = 30000;
  const FLOOR_TIMER_REFRESH_MS = 200;
  const MAX_REACTIONS = 40;
  const REACTION_LIFETIME_MS = 1500;
  const GUEST_SPEAKER_VOLUME = 0.2;
  const OUTPUT_DEVICE_TIMEOUT_MS = 5000;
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
  const deviceContexts = new Map(); // output device id → { opening, output once open }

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
    prepareOutputs();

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
      id, name, group, pc, initiator, pending: [], makingOffer: null, tile, video, stream: null,
      hand: !!(record && record.hand), language: record ? str(record.language) : '', taps: new Map(),
    };
    if (group === 'display') tile.hidden = true;
    // Never heard: the presentation screen plays nothing and sends nothing.
    if (displayMode || group === 'display') video.muted = true;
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
    const pc = peer.pc;
    const making = pc.createOffer(restart ? { iceRestart: true } : undefined)
      .then((offer) => pc.setLocalDescription(offer))
      .then(() => pc.localDescription.toJSON());
    // An offer from the far side that arrives meanwhile waits for this one (onSignal).
    peer.makingOffer = making;
    try {
      send({ type: 'signal', to: peer.id, data: { description: await making } });
    } finally {
      if (peer.makingOffer === making) peer.makingOffer = null;
    }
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
      // An offer of our own still being made would otherwise be set after this one is
      // applied, and fail; once set, it crosses this one like any offer on its way.
      if (description.type === 'offer' && peer.makingOffer) await peer.makingOffer.catch(() => {});
      // Crossing offers (both sides renegotiating after an input switch): the initiator
      // keeps its own offer and ignores the other; the other side withdraws its offer,
      // answers, and offers again what is still unnegotiated.
      const crossing = description.type === 'offer' && pc.signalingState === 'have-local-offer';
      if (crossing && peer.initiator) return;
      if (crossing) await pc.setLocalDescription({ type: 'rollback' });
      await pc.setRemoteDescription(description);
      if (description.type === 'offer') {
        await pc.setLocalDescription(await pc.createAnswer());
        send({ type: 'signal', to: from, data: { description: pc.localDescription.toJSON() } });
      }
      for (const candidate of peer.pending.splice(0)) await addCandidate(pc, candidate);
      if (crossing && pc.getTransceivers().some((t) => !t.stopped && t.direction !== t.currentDirection)) {
        await makeOffer(peer);
      }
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
    if (tileSizer) tileSizer.disconnect();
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

  // ---- Speaking-time bar and reactions on screen ---------------------------------------

  function formatRemaining(ms) {
    const seconds = Math.max(0, Math.ceil(ms / 1000));
    return Math.floor(seconds / 60) + ':' + String(seconds % 60).padStart(2, '0');
  }

  // Engines without CSS container queries (Chromium 102) size the bar's label from the
  // tile's height measured here.
  const containerUnits = typeof CSS !== 'undefined' && CSS.supports('container-type', 'size');
  let tileSizer = null;

  function sizeByTile(tile) {
    if (containerUnits || typeof ResizeObserver === 'undefined') return;
    if (!tileSizer) {
      tileSizer = new ResizeObserver((entries) => {
        for (const e of entries) e.target.style.setProperty('--tile-h', e.contentRect.height + 'px');
      });
    }
    tileSizer.disconnect();
    if (tile) tileSizer.observe(tile);
  }

  function renderFloorTimer() {
    clearInterval(floorTimerInterval);
    floorTimerInterval = null;
    const timer = floorTimer;
    const target = timer ? document.getElementById('tile-' + timer.peer) : null;
    for (const bar of grid.querySelectorAll('.floor-timer')) {
      if (bar.parentElement !== target) bar.remove();
    }
    if (!target || !grid.contains(target)) {
      sizeByTile(null);
      return;
    }
    let bar = target.querySelector('.floor-timer');
    if (!bar) {
      bar = element('div', 'floor-timer');
      bar.append(element('div', 'fill'), element('div', 'label'));
      target.append(bar);
    }
    sizeByTile(target);
    const fill = bar.querySelector('.fill');
    const label = bar.querySelector('.label');
    const refresh = () => {
      const remaining = Math.max(0, timer.endsAt - performance.now());
      const share = timer.durationMs > 0 ? Math.min(100, (100 * remaining) / timer.durationMs) : 0;
      fill.style.width = share.toFixed(2) + '%';
      label.textContent = formatRemaining(remaining);
      bar.classList.toggle('warn', remaining > 0 && remaining <= FLOOR_TIMER_WARN_MS);
      bar.classList.toggle('over', remaining === 0);
    };
    refresh();
    floorTimerInterval = setInterval(refresh, FLOOR_TIMER_REFRESH_MS);
  }

  function showReaction(kind) {
    while (reactionsLayer.children.length >= MAX_REACTIONS) reactionsLayer.firstElementChild.remove();
    const el = element('div', 'reaction', REACTIONS[kind]);
    el.dataset.kind = kind;
    const width = window.innerWidth;
    const sway = (Math.random() < 0.5 ? -1 : 1) * (1.2 + Math.random() * 1.3) * width / 100;
    el.style.setProperty('--x0', (Math.random() * 0.03 * width).toFixed(2) + 'px');
    el.style.setProperty('--sway', sway.toFixed(2) + 'px');
    // The end-of-animation notice does not come while the window is covered.
    const timer = setTimeout(() => el.remove(), REACTION_LIFETIME_MS);
    el.addEventListener('animationend', () => {
      clearTimeout(timer);
      el.remove();
    });
    reactionsLayer.append(el);
  }

  // ---- Audio routing -----------------------------------------------------------------

  function applyRouting() {
    routingQueue = routingQueue.then(doApplyRouting).catch((err) => console.error('Audio-Routing:', err));
    return routingQueue;
  }

  function silencedGuest(peer) {
    return peer.group === 'guest' && peer.id !== floorPeer;
  }

  function deviceRole(deviceId) {
    if (deviceId === interpreterDevice) return 'Übersetzer-Ausgabegerät';
    if (deviceId === interpreterHallDevice) return 'Übersetzer-Saal-Lautsprecher';
    return 'Saal-Lautsprecher';
  }

  async function doApplyRouting() {
    if (selfGroup === 'guest' && !displayMode) {
      applyGuestListening();
      return;
    }
    const hall = selfGroup === 'admin' && !displayMode;
    const interpreterTargets = [];
    for (const d of [interpreterDevice, interpreterHallDevice]) {
      if (d && !interpreterTargets.includes(d)) interpreterTargets.push(d);
    }
    const outputActive = hall && interpreterTargets.length > 0 && !!interpreterOutputPeer;
    const outputs = hall ? [hallDevice, ...interpreterTargets].filter((d, i, all) => d && all.indexOf(d) === i) : [];
    const errors = [];
    for (const peer of Array.from(peers.values())) {
      if (!peers.has(peer.id)) continue; // left while an earlier member was being routed
      if (displayMode || peer.group === 'display') {
        stopRoute(peer);
        peer.video.muted = true;
        continue;
      }
      const silenced = silencedGuest(peer);
      let targets = [];
      if (!silenced && outputActive && peer.id === interpreterOutputPeer) targets = interpreterTargets;
      else if (!silenced && hall && hallDevice) targets = [hallDevice];
      if (peer.stream) {
        const failed = await routeTo(peer, targets, outputs);
        for (const f of failed) errors.push(deviceRole(f.device) + ' nicht verfügbar: ' + f.reason);
      } else {
        stopRoute(peer);
      }
      // Unless routed, a member is heard through its own element on the default output; so is
      // one whose targets all failed.
      peer.video.muted = silenced || activeDevices(peer).length > 0;
      if (!peer.video.muted) peer.video.volume = 1;
    }
    const liveInterpreter = peers.get(interpreterOutputPeer);
    const audible = liveInterpreter ? activeDevices(liveInterpreter) : [];
    emit('routing', {
      active: outputActive && audible.length > 0,
      peer: interpreterOutputPeer,
      peerName: liveInterpreter ? liveInterpreter.name : '',
      device: interpreterDevice,
      interpreterHallDevice,
      hallDevice,
      interpreterOutputActive: !!interpreterDevice && audible.includes(interpreterDevice),
      interpreterHallActive: !!interpreterHallDevice && audible.includes(interpreterHallDevice),
      error: errors.join(' · '),
    });
  }

  function applyGuestListening() {
    const liveInterpreter = peers.get(interpreterOutputPeer) || null;
    const speakers = [];
    for (const peer of peers.values()) {
      const video = peer.video;
      if ((video.sinkId || '') !== speakerDevice && typeof video.setSinkId === 'function') {
        video.setSinkId(speakerDevice).catch((err) =>
          emit('warning', { message: 'Lautsprecher nicht verfügbar: ' + errorText(err) }));
      }
      stopRoute(peer);
      const speaker = peer.group === 'admin' || (!!floorPeer && peer.id === floorPeer);
      if (speaker) speakers.push(peer.name);
      let volume = 0;
      if (peer.group === 'display') volume = 0;
      else if (liveInterpreter) volume = peer === liveInterpreter ? 1 : speaker ? GUEST_SPEAKER_VOLUME : 0;
      else volume = speaker ? 1 : 0;
      video.volume = volume;
      video.muted = volume === 0;
    }
    emit('listening', {
      interpreter: liveInterpreter ? liveInterpreter.name : '',
      speakers,
      speakerVolume: liveInterpreter ? GUEST_SPEAKER_VOLUME : 1,
      speakerDevice,
    });
  }

  function errorText(err) {
    return err && err.message ? err.message : String(err);
  }

  function withTimeout(promise, ms) {
    let timer;
    const expiry = new Promise((resolve, reject) => {
      timer = setTimeout(() => reject(new Error('Zeitüberschreitung')), ms);
    });
    return Promise.race([promise, expiry]).finally(() => clearTimeout(timer));
  }

  // One entry per output device: the context, the node the taps play into and, where the
  // engine lacks AudioContext.setSinkId, the audio element that carries the context's
  // output to the device.
  async function openDeviceOutput(deviceId) {
    const context = new AudioContext();
    const output = { context, destination: context.destination, element: null };
    try {
      if (typeof context.setSinkId === 'function') {
        await withTimeout(context.setSinkId(deviceId), OUTPUT_DEVICE_TIMEOUT_MS);
      } else {
        // Missing AudioContext.setSinkId: play the context through an element on the device.
        const sink = context.createMediaStreamDestination();
        const audio = new Audio();
        audio.srcObject = sink.stream;
        output.destination = sink;
        output.element = audio;
        // Nothing reaches the element while no node feeds the destination, so an output that
        // waits for its first member would only start settling (see prepareOutputs) then.
        const keepFlowing = new ConstantSourceNode(context, { offset: 0 });
        keepFlowing.connect(sink);
        keepFlowing.start();
        await withTimeout(audio.setSinkId(deviceId), OUTPUT_DEVICE_TIMEOUT_MS);
        await audio.play();
      }
    } catch (err) {
      closeDeviceOutput(output);
      throw err;
    }
    return output;
  }

  function closeDeviceOutput(output) {
    if (output.element) output.element.srcObject = null;
    output.context.close().catch(() => {});
  }

  // Each device is opened once; whoever needs it meanwhile waits for that same opening. A
  // failed opening is forgotten so that the next routing pass tries again.
  async function deviceContext(deviceId) {
    let entry = deviceContexts.get(deviceId);
    if (!entry) {
      entry = { opening: null, output: null };
      entry.opening = openDeviceOutput(deviceId).then((output) => {
        if (leaving) {
          closeDeviceOutput(output);
          throw new Error('Besprechung beendet');
        }
        entry.output = output;
        return output;
      });
      deviceContexts.set(deviceId, entry);
      entry.opening.catch(() => {
        if (deviceContexts.get(deviceId) === entry) deviceContexts.delete(deviceId);
      });
    }
    const output = await entry.opening;
    if (output.context.state !== 'running') await output.context.resume();
    return output;
  }

  // The hall opens its outputs as soon as they are chosen, before anyone is routed to them:
  // an output played through an audio element runs unevenly (too fast, with drop-outs) for
  // about its first ten seconds, while the element's clock matching settles.
  function prepareOutputs() {
    if (selfGroup !== 'admin' || displayMode || leaving) return;
    for (const device of [hallDevice, interpreterDevice, interpreterHallDevice]) {
      // Once open, a pass lays the silent taps; a failure is the routing pass's to report.
      if (device && !deviceContexts.has(device)) deviceContext(device).then(() => applyRouting(), () => {});
    }
  }

  // Makes the member heard on `devices`. It also gets a silent tap on every output among
  // `spare` that is already open, so that going live or getting the floor later only changes
  // gains: a new tap can upset an output played through an audio element for seconds.
  async function routeTo(peer, devices, spare = []) {
    const failed = [];
    const ready = spare.filter((d) => !devices.includes(d) && deviceContexts.get(d)?.output);
    for (const device of [...devices, ...ready]) {
      let output;
      try {
        output = await deviceContext(device);
      } catch (err) {
        failed.push({ device, reason: errorText(err) });
        continue;
      }
      // The member may have left or changed its stream while the device opened.
      if (!peers.has(peer.id) || !peer.stream) continue;
      let tap = peer.taps.get(device);
      if (tap && tap.stream !== peer.stream) {
        disconnectTap(tap);
        peer.taps.delete(device);
        tap = null;
      }
      if (!tap) {
        const source = output.context.createMediaStreamSource(peer.stream);
        const gain = output.context.createGain();
        gain.gain.value = 0;
        source.connect(gain);
        gain.connect(output.destination);
        tap = { source, gain, stream: peer.stream };
        peer.taps.set(device, tap);
      }
      if (devices.includes(device)) tap.gain.gain.value = 1;
    }
    // New taps start silent; this silences the rest.
    for (const [device, tap] of peer.taps) {
      if (!devices.includes(device)) tap.gain.gain.value = 0;
    }
    return failed;
  }

  function stopRoute(peer) {
    for (const tap of peer.taps.values()) tap.gain.gain.value = 0;
  }

  function activeDevices(peer) {
    return Array.from(peer.taps).filter(([, tap]) => tap.gain.gain.value > 0).map(([device]) => device);
  }

  function disconnectTap(tap) {
    try {
      tap.source.disconnect();
    } catch (err) {
      // already disconnected
    }
  }

  function releaseRoute(peer) {
    for (const tap of peer.taps.values()) disconnectTap(tap);
    peer.taps = new Map();
  }

  function closeDeviceContexts() {
    for (const entry of deviceContexts.values()) entry.opening.then(closeDeviceOutput, () => {});
    deviceContexts.clear();
  }

  function setOutput(assign) {
    return (deviceId) => {
      assign(deviceId ? String(deviceId) : '');
      prepareOutputs();
      applyRouting();
    };
  }

  // ---- Device inventory, input switching and statistics ------------------------------

  function watchDevices() {
    if (displayMode || !navigator.mediaDevices) return;
    navigator.mediaDevices.addEventListener('devicechange', emitOutputs);
    emitOutputs();
  }

  async function emitOutputs() {
    if (displayMode) return;
    try {
      const all = await navigator.mediaDevices.enumerateDevices();
      // Labels stay empty until media permission is granted.
      const list = (kind, word) => all.filter((d) => d.kind === kind)
        .map((d, i) => ({ id: d.deviceId, label: d.label || word + ' ' + (i + 1) }));
      emit('devices', {
        outputs: list('audiooutput', 'Ausgabegerät'),
        microphones: list('audioinput', 'Mikrofon'),
        cameras: list('videoinput', 'Kamera'),
      });
    } catch (err) {
      console.warn('Geräteliste nicht verfügbar:', err);
      return;
    }
    emitActiveInputs();
  }

  function emitActiveInputs() {
    if (!localStream) return;
    const audio = localStream.getAudioTracks()[0];
    const video = localStream.getVideoTracks()[0];
    emit('inputs', { microphone: audio ? audio.label : '', camera: video ? video.label : '' });
  }

  async function switchInput(kind, deviceId) {
    if (!localStream || displayMode) return;
    if (kind === 'video' && str(cfg.camDevice) === 'none') return;
    try {
      await replaceInput(kind, deviceId);
    } catch (err) {
      emit('warning', { message: (kind === 'audio' ? 'Mikrofon' : 'Kamera') + ' nicht verfügbar: ' + errorText(err) });
    }
  }

  async function replaceInput(kind, deviceId) {
    const captured = await navigator.mediaDevices.getUserMedia(
      kind === 'audio' ? { audio: audioConstraints(deviceId) } : { video: videoConstraints(deviceId) });
    const track = captured.getTracks().find((t) => t.kind === kind);
    if (!track) throw new Error('keine Spur erhalten');
    if (leaving || !localStream) {
      track.stop(); // the meeting ended while the device opened
      return;
    }
    track.enabled = kind === 'audio' ? micOn : camOn;
    for (const old of localStream.getTracks()) {
      if (old.kind !== kind) continue;
      localStream.removeTrack(old);
      old.stop();
    }
    localStream.addTrack(track);
    for (const peer of Array.from(peers.values())) await sendTrack(peer, track);

    const tile = ownTile();
    if (tile) {
      const video = tile.querySelector('video');
      video.srcObject = null;
      video.srcObject = localStream;
      setTileMedia(tile, micOn && hasTrack('audio'), camOn && hasTrack('video'), mirrored);
    }
    sendMediaState();
    emitActiveInputs();
  }

  function negotiatedToSend(transceiver) {
    return transceiver.currentDirection === 'sendrecv' || transceiver.currentDirection === 'sendonly';
  }

  async function sendTrack(peer, track) {
    const transceivers = peer.pc.getTransceivers().filter((t) => !t.stopped);
    let transceiver = transceivers.find((t) =>
      t.sender.track && t.sender.track.kind === track.kind && negotiatedToSend(t));
    let renegotiate = false;
    if (!transceiver) {
      // When the member made the offer, its media hang on the transceiver made while
      // accepting it (the one with a media id); the one added beforehand stays idle.
      const idle = transceivers.filter((t) => t.receiver.track.kind === track.kind && !negotiatedToSend(t));
      transceiver = idle.find((t) => t.mid) || idle[0];
      if (!transceiver) return;
      transceiver.direction = 'sendrecv';
      renegotiate = true;
    }
    await transceiver.sender.replaceTrack(track);
    if (typeof transceiver.sender.setStreams === 'function') transceiver.sender.setStreams(localStream);
    if (renegotiate) await makeOffer(peer);
  }

  async function stats() {
    const list = [];
    for (const peer of Array.from(peers.values())) list.push(await peerStats(peer));
    return list;
  }

  async function peerStats(peer) {
    let report;
    try {
      report = await peer.pc.getStats();
    } catch (err) {
      report = new Map(); // closed while being measured
    }
    let pairId = '';
    report.forEach((e) => {
      if (e.type === 'transport' && e.selectedCandidatePairId) pairId = e.selectedCandidatePairId;
    });
    const pair = pairId ? report.get(pairId) : null;
    const candidateType = (id) => {
      const candidate = id ? report.get(id) : null;
      return candidate && candidate.candidateType ? candidate.candidateType : null;
    };
    const entry = {
      id: peer.id,
      name: peer.name,
      group: peer.group,
      state: peer.pc.connectionState,
      localCandidate: pair ? candidateType(pair.localCandidateId) : null,
      remoteCandidate: pair ? candidateType(pair.remoteCandidateId) : null,
      videoBytes: 0,
      audioBytes: 0,
      framesDecoded: 0,
    };
    report.forEach((e) => {
      if (e.type !== 'inbound-rtp') return;
      const kind = e.kind || e.mediaType;
      if (kind === 'video') {
        entry.videoBytes += num(e.bytesReceived);
        entry.framesDecoded += num(e.framesDecoded);
      } else if (kind === 'audio') {
        entry.audioBytes += num(e.bytesReceived);
      }
    });
    return entry;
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
