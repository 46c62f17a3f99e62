#pragma once

#include <memory>
#include <optional>
#include <string>

#include "streams.h"

class ServerState;

// Reads HTTP requests on one connection: hands a WebSocket upgrade on /ws over to a
// WebsocketSession and answers every other GET or HEAD from the release folder.
template <class Stream>
class HttpSession final : public std::enable_shared_from_this<HttpSession<Stream>> {
public:
  HttpSession(Stream&& stream, std::shared_ptr<ServerState> state, std::string remote);
  void run();

private:
  void onHandshake(beast::error_code ec);
  void doRead();
  void onRead(beast::error_code ec, std::size_t bytes);
  void answer(const http::request<http::string_body>& request);
  template <class Body>
  void sendResponse(http::response<Body>&& response);
  void onWrite(bool close, beast::error_code ec, std::size_t bytes);
  void doClose();

  Stream m_stream;
  beast::flat_buffer m_buffer;
  std::optional<http::request_parser<http::string_body>> m_parser;
  std::shared_ptr<void> m_response;  // alive until written
  std::shared_ptr<ServerState> m_state;
  std::string m_remote;
};
