#pragma once

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

// The two transports of a connection; sessions are written once for both.
using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

template <class Stream>
constexpr bool isTls = std::is_same_v<Stream, TlsStream>;

// What a WebSocket runs on. A plain connection leaves the HTTP layer's timeout wrapper behind
// after the upgrade: signalling traffic is many small messages, and the WebSocket has its own
// handshake timer.
template <class Stream>
struct WebsocketLayer {
  using type = Stream;
};
template <>
struct WebsocketLayer<PlainStream> {
  using type = tcp::socket;
};

inline tcp::socket& transportSocket(tcp::socket& socket) { return socket; }
inline tcp::socket& transportSocket(TlsStream& stream) { return beast::get_lowest_layer(stream).socket(); }
