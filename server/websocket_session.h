/*
 * Declares the session for one signalling connection as a template on the underlying stream, so
 * that plain TCP and TLS connections share one implementation. It is a Peer and derives from
 * enable_shared_from_this, so the session can hand out shared ownership of itself. The run,
 * onAccept and doRead/onRead members handle the upgrade request and incoming frames. The send,
 * onSend, doWrite and onWrite members handle the outgoing queue.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "peer.h"
#include "signalling.h"
#include "streams.h"

// Only declared here: the session holds it through a shared_ptr, so this header needs no full
// definition.
class ServerState;

// One signalling connection (over tcp::socket or TlsStream): reads frames into its Signalling, writes queued frames in order,
// and closes connections that flood, read too slowly or fall silent.
template <class Stream>
class WebsocketSession final : public Peer, public std::enable_shared_from_this<WebsocketSession<Stream>> {
public:
  WebsocketSession(Stream&& stream, std::shared_ptr<ServerState> state, std::string remote);
  ~WebsocketSession() override;

  void run(http::request<http::string_body> request);

  void send(Frame frame) override;
  void closeAfterSending() override;
  void dropIfSilentFor(std::chrono::seconds limit) override;

private:
  void onAccept(beast::error_code ec);
  void doRead();
  void onRead(beast::error_code ec, std::size_t bytes);
  bool withinRate();
  void onSend(Frame frame);
  void doWrite();
  void onWrite(beast::error_code ec, std::size_t bytes);
  void abandon(const char* reason);
  void doClose(websocket::close_code code);

  websocket::stream<Stream> m_ws;
  beast::flat_buffer m_buffer;
  std::deque<Frame> m_queue;
  std::size_t m_queuedBytes = 0;
  bool m_closeWhenSent = false;
  bool m_closing = false;
  bool m_finished = false;

  std::chrono::steady_clock::time_point m_lastHeard;
  double m_tokens;
  std::chrono::steady_clock::time_point m_lastRefill;

  std::shared_ptr<ServerState> m_state;
  const std::uint64_t m_number;
  const std::string m_logName;
  // Held in an optional, so the Signalling can be constructed later than the session itself.
  std::optional<Signalling> m_signalling;
};
