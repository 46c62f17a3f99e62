/*
 * Serves one accepted connection, plain or TLS, as a loop of read, answer and write. run does the
 * TLS handshake when there is one. doRead parses one request. onRead either hands the stream and
 * the parsed upgrade request to a WebsocketSession or calls answer. sendResponse writes the reply,
 * then goes back to doRead unless the response needs the connection closed. Every async step binds
 * shared_from_this, so the session stays alive while one of its operations is pending.
 */
#include "http_session.h"

#include <chrono>

#include "log.h"
#include "release_files.h"
#include "server_state.h"
#include "websocket_session.h"

namespace {

// The handshake and each request read must finish within this time; writing a response gets ten
// times as long.
constexpr auto kHttpTimeout = std::chrono::seconds(30);
constexpr std::size_t kMaxHeaderBytes = 8 * 1024;
// A body is read only so that the request can be answered; a larger one makes the read fail and
// the connection drop without a reply.
constexpr std::size_t kMaxBodyBytes = 64 * 1024;

// The reply keeps the connection alive only when the request asked for it; prepare_payload sets
// Content-Length from the text.
template <class Request>
http::response<http::string_body> textResponse(const Request& request, http::status status, std::string text) {
  http::response<http::string_body> response{status, request.version()};
  response.set(http::field::server, "palaverium-server");
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.keep_alive(request.keep_alive());
  response.body() = std::move(text);
  response.prepare_payload();
  return response;
}

// Strips the query, so "/ws?x=1" still matches "/ws".
std::string_view pathOf(beast::string_view target) {
  std::string_view t(target.data(), target.size());
  return t.substr(0, t.find('?'));
}

}  // namespace

template <class Stream>
HttpSession<Stream>::HttpSession(Stream&& stream, std::shared_ptr<ServerState> state, std::string remote)
    : m_stream(std::move(stream)), m_state(std::move(state)), m_remote(std::move(remote)) {}

template <class Stream>
void HttpSession<Stream>::run() {
  if constexpr (isTls<Stream>) {
    beast::get_lowest_layer(m_stream).expires_after(kHttpTimeout);
    m_stream.async_handshake(ssl::stream_base::server,
                             beast::bind_front_handler(&HttpSession::onHandshake, this->shared_from_this()));
  } else {
    // Start on the connection's strand, like every later step.
    net::dispatch(m_stream.get_executor(), beast::bind_front_handler(&HttpSession::doRead, this->shared_from_this()));
  }
}

template <class Stream>
void HttpSession<Stream>::onHandshake(beast::error_code ec) {
  if (ec) {
    logLine("http " + m_remote + " TLS handshake failed: " + ec.message());
    return;
  }
  doRead();
}

template <class Stream>
void HttpSession<Stream>::doRead() {
  // A parser handles a single message, so each request gets a new one and the limits are set
  // again.
  m_parser.emplace();
  m_parser->header_limit(kMaxHeaderBytes);
  m_parser->body_limit(kMaxBodyBytes);  // only read to answer 405
  beast::get_lowest_layer(m_stream).expires_after(kHttpTimeout);
  http::async_read(m_stream, m_buffer, *m_parser,
                   beast::bind_front_handler(&HttpSession::onRead, this->shared_from_this()));
}

template <class Stream>
void HttpSession<Stream>::onRead(beast::error_code ec, std::size_t) {
  // The peer closed between requests, so our side is shut down too; any other error ends the
  // session without a reply, since nothing more is read.
  if (ec == http::error::end_of_stream) return doClose();
  if (ec) return;  // timeout, reset or a malformed request: drop the connection

  auto& request = m_parser->get();
  // The upgrade request and the stream go to the WebsocketSession together. With TLS the whole
  // stream moves, since the TLS state lives in it; a plain stream gives up only its socket.
  if (websocket::is_upgrade(request) && pathOf(request.target()) == "/ws") {
    using Layer = typename WebsocketLayer<Stream>::type;
    if constexpr (isTls<Stream>)
      std::make_shared<WebsocketSession<Layer>>(std::move(m_stream), m_state, m_remote)->run(m_parser->release());
    else
      std::make_shared<WebsocketSession<Layer>>(m_stream.release_socket(), m_state, m_remote)
          ->run(m_parser->release());
    return;
  }
  answer(request);
}

template <class Stream>
void HttpSession<Stream>::answer(const http::request<http::string_body>& request) {
  const std::string target(request.target());
  auto logged = [&](int status) {
    logLine("http " + m_remote + " " + std::string(request.method_string()) + " " +
            target.substr(0, 200) + " " + std::to_string(status));
  };
  // Only GET and HEAD are served; any other method gets 405 with an Allow header.
  if (request.method() != http::verb::get && request.method() != http::verb::head) {
    logged(405);
    auto response = textResponse(request, http::status::method_not_allowed, "Method not allowed\n");
    response.set(http::field::allow, "GET, HEAD");
    return sendResponse(std::move(response));
  }
  // releaseFile yields nothing for a target outside the folder or one that is not a regular file;
  // that case and a failed open both give 404.
  const auto file = releaseFile(m_state->config.releaseDir, target);
  http::file_body::value_type body;
  beast::error_code ec;
  if (file) body.open(file->c_str(), beast::file_mode::scan, ec);
  if (!file || ec) {
    logged(404);
    return sendResponse(textResponse(request, http::status::not_found, "Not found\n"));
  }
  logged(200);
  const auto size = body.size();
  // HEAD gets the headers a GET would, with the file size as Content-Length and an empty body;
  // prepare_payload is left out, as it would set the length from the empty body.
  if (request.method() == http::verb::head) {
    http::response<http::string_body> response{http::status::ok, request.version()};
    response.set(http::field::server, "palaverium-server");
    response.set(http::field::content_type, contentTypeOf(*file));
    response.content_length(size);
    response.keep_alive(request.keep_alive());
    return sendResponse(std::move(response));
  }
  // file_body streams the opened file from disk; the body is moved in through piecewise
  // construction.
  http::response<http::file_body> response{std::piecewise_construct, std::make_tuple(std::move(body)),
                                           std::make_tuple(http::status::ok, request.version())};
  response.set(http::field::server, "palaverium-server");
  response.set(http::field::content_type, contentTypeOf(*file));
  response.content_length(size);
  response.keep_alive(request.keep_alive());
  sendResponse(std::move(response));
}

template <class Stream>
template <class Body>
void HttpSession<Stream>::sendResponse(http::response<Body>&& response) {
  // async_write needs the response to outlive this call, so m_response holds it until onWrite;
  // need_eof is read before the write and carried to onWrite.
  auto shared = std::make_shared<http::response<Body>>(std::move(response));
  m_response = shared;
  beast::get_lowest_layer(m_stream).expires_after(kHttpTimeout * 10);  // large packages take a while
  http::async_write(m_stream, *shared,
                    beast::bind_front_handler(&HttpSession::onWrite, this->shared_from_this(), shared->need_eof()));
}

template <class Stream>
void HttpSession<Stream>::onWrite(bool close, beast::error_code ec, std::size_t) {
  m_response.reset();
  if (ec) return;
  // need_eof was true, for example on a request with Connection: close, so the connection is shut
  // down instead of reading another request.
  if (close) return doClose();
  doRead();
}

template <class Stream>
void HttpSession<Stream>::doClose() {
  // TLS sends its close notification within five seconds, and the handler only keeps the session
  // alive until then; a plain stream just stops sending.
  if constexpr (isTls<Stream>) {
    beast::get_lowest_layer(m_stream).expires_after(std::chrono::seconds(5));
    m_stream.async_shutdown([self = this->shared_from_this()](beast::error_code) {});
  } else {
    beast::error_code ec;
    m_stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  }
}

// The member definitions live in this file, so HttpSession can only be used with these two stream
// types.
template class HttpSession<PlainStream>;
template class HttpSession<TlsStream>;
