/*
 * Runs one WebSocket connection over either transport and hands its text frames to a Signalling
 * object. run accepts the upgrade; onAccept creates the Signalling, registers the session with
 * ServerState and starts the read loop, which repeats until a read fails. Outgoing frames are
 * posted to the connection's executor and queued, with one write in flight at a time. m_closing
 * and m_finished stop further sends and a second close, and abandon tells the meet before the
 * closing handshake is done.
 */
#include "websocket_session.h"

#include <algorithm>

#include "log.h"
#include "server_state.h"

namespace {

// A member that lets this much pile up is not reading; it would only grow the server's memory.
constexpr std::size_t kMaxQueuedFrames = 4096;
constexpr std::size_t kMaxQueuedBytes = 4 * 1024 * 1024;
constexpr auto kHandshakeTimeout = std::chrono::seconds(30);

}  // namespace

template <class Stream>
WebsocketSession<Stream>::WebsocketSession(Stream&& stream, std::shared_ptr<ServerState> state, std::string remote)
    : m_ws(std::move(stream)),
      m_tokens(state->config.rateBurst),
      m_lastRefill(std::chrono::steady_clock::now()),
      m_state(std::move(state)),
      m_number(m_state->nextConnectionNumber()),
      m_logName("conn " + std::to_string(m_number) + " " + remote) {}

template <class Stream>
WebsocketSession<Stream>::~WebsocketSession() {
  m_state->untrack(m_number);
}

template <class Stream>
void WebsocketSession<Stream>::run(http::request<http::string_body> request) {
  // Turns off the tcp_stream timer left from the HTTP phase; the WebSocket's own handshake timer
  // takes over.
  if constexpr (isTls<Stream>) beast::get_lowest_layer(m_ws).expires_never();
  // Silence is detected by one sweep over all connections (dropIfSilentFor) rather than by a
  // timer per connection, which would be re-armed on every message. No pings from here: the
  // page pings every 25 s.
  m_ws.set_option(websocket::stream_base::timeout{kHandshakeTimeout, websocket::stream_base::none(), false});
  m_ws.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& response) { response.set(http::field::server, "palaverium-server"); }));
  // Longer messages end the read with message_too_big, logged in onRead.
  m_ws.read_message_max(m_state->config.maxFrameBytes);
  m_ws.async_accept(request, beast::bind_front_handler(&WebsocketSession::onAccept, this->shared_from_this()));
}

template <class Stream>
void WebsocketSession<Stream>::onAccept(beast::error_code ec) {
  if (ec) {
    logLine(m_logName + " WebSocket handshake failed: " + ec.message());
    return;
  }
  logLine(m_logName + " connected");
  m_lastHeard = std::chrono::steady_clock::now();
  // Signalling gets a weak pointer, so it never keeps the session alive.
  m_signalling.emplace(*m_state, this->weak_from_this(), m_logName);
  m_state->track(m_number, this->weak_from_this());
  doRead();
}

template <class Stream>
void WebsocketSession<Stream>::doRead() {
  m_ws.async_read(m_buffer, beast::bind_front_handler(&WebsocketSession::onRead, this->shared_from_this()));
}

template <class Stream>
void WebsocketSession<Stream>::onRead(beast::error_code ec, std::size_t) {
  if (ec) {
    std::string reason = ec == websocket::error::closed ? "closed" : ec.message();
    if (ec == websocket::error::message_too_big) reason = "frame too large";
    logLine(m_logName + " disconnected (" + reason + ")");
    // Set first, so later close or silence checks do nothing.
    m_finished = true;
    // After abandon this is a second call; leaveRoom then finds no room.
    m_signalling->onClosed();
    m_state->untrack(m_number);
    return;
  }
  m_lastHeard = std::chrono::steady_clock::now();
  // Reading goes on while closing so the peer's close frame is received.
  if (m_closing) {
    // Frames after our close are read only to finish the closing handshake.
  } else if (!withinRate()) {
    abandon("sends too many messages");
  } else if (m_ws.got_text()) {
    const auto data = m_buffer.cdata();
    m_signalling->onFrame(std::string_view(static_cast<const char*>(data.data()), data.size()));
  }
  // The whole buffer is consumed so the next message starts empty.
  m_buffer.consume(m_buffer.size());
  doRead();
}

template <class Stream>
bool WebsocketSession<Stream>::withinRate() {
  const auto now = std::chrono::steady_clock::now();
  const double elapsed = std::chrono::duration<double>(now - m_lastRefill).count();
  m_lastRefill = now;
  const auto& config = m_state->config;
  // A token bucket: with rateLimit 5, a gap of 0.4 s adds 2 tokens, capped at rateBurst; each
  // frame spends one.
  m_tokens = std::min(config.rateBurst, m_tokens + elapsed * config.rateLimit);
  if (m_tokens < 1) return false;
  m_tokens -= 1;
  return true;
}

template <class Stream>
void WebsocketSession<Stream>::send(Frame frame) {
  // Posting keeps the queue on the connection's executor whatever thread calls send.
  net::post(m_ws.get_executor(), beast::bind_front_handler(&WebsocketSession::onSend, this->shared_from_this(),
                                                           std::move(frame)));
}

template <class Stream>
void WebsocketSession<Stream>::closeAfterSending() {
  net::post(m_ws.get_executor(), [self = this->shared_from_this()] {
    self->m_closeWhenSent = true;
    // With nothing queued the close starts now; otherwise onWrite starts it after the last frame.
    if (self->m_queue.empty()) self->doClose(websocket::close_code::normal);
  });
}

template <class Stream>
void WebsocketSession<Stream>::dropIfSilentFor(std::chrono::seconds limit) {
  net::post(m_ws.get_executor(), [self = this->shared_from_this(), limit] {
    if (self->m_closing || self->m_finished) return;
    if (std::chrono::steady_clock::now() - self->m_lastHeard < limit) return;
    self->abandon("silent too long");
    // A peer that is gone does not answer the closing handshake either.
    beast::error_code ec;
    // Closing the socket makes the pending read fail, so onRead runs its cleanup.
    transportSocket(self->m_ws.next_layer()).close(ec);
  });
}

template <class Stream>
void WebsocketSession<Stream>::onSend(Frame frame) {
  if (m_closing || m_finished) return;
  // Up to 4096 frames or 4 MiB may wait; beyond that the member is dropped.
  if (m_queue.size() >= kMaxQueuedFrames || m_queuedBytes + frame->size() > kMaxQueuedBytes) {
    abandon("does not read its messages");
    return;
  }
  m_queuedBytes += frame->size();
  m_queue.push_back(std::move(frame));
  // A write starts only when the queue was empty; otherwise the running write chain picks the
  // frame up.
  if (m_queue.size() == 1) doWrite();
}

template <class Stream>
void WebsocketSession<Stream>::doWrite() {
  m_ws.text(true);
  m_ws.async_write(net::buffer(*m_queue.front()),
                   beast::bind_front_handler(&WebsocketSession::onWrite, this->shared_from_this()));
}

template <class Stream>
void WebsocketSession<Stream>::onWrite(beast::error_code ec, std::size_t) {
  if (ec) return;  // the read side reports the broken connection
  m_queuedBytes -= m_queue.front()->size();
  m_queue.pop_front();
  // Once closing, the rest of the queue is not written.
  if (m_closing) return;
  if (!m_queue.empty()) return doWrite();
  if (m_closeWhenSent) doClose(websocket::close_code::normal);
}

template <class Stream>
void WebsocketSession<Stream>::abandon(const char* reason) {
  logLine(m_logName + " " + reason + "; closing");
  // The others hear of it now, not only when the closing handshake is over.
  m_signalling->onClosed();
  doClose(websocket::close_code::policy_error);
}

template <class Stream>
void WebsocketSession<Stream>::doClose(websocket::close_code code) {
  if (m_closing || m_finished) return;
  m_closing = true;
  m_ws.async_close(code, [self = this->shared_from_this()](beast::error_code) {});
}

// Instantiates the two stream types used, so the templates can stay in this file.
template class WebsocketSession<tcp::socket>;
template class WebsocketSession<TlsStream>;
