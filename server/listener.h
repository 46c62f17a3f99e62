#pragma once

#include <memory>

#include "streams.h"

class ServerState;

// Accepts TCP connections and starts an HttpSession for each, with TLS when a context is given.
class Listener final : public std::enable_shared_from_this<Listener> {
public:
  // Throws boost::system::system_error when the address cannot be bound.
  Listener(net::io_context& ioc, ssl::context* tls, const tcp::endpoint& endpoint, std::shared_ptr<ServerState> state);

  tcp::endpoint localEndpoint() const { return m_acceptor.local_endpoint(); }
  void run();
  void stop();

private:
  void doAccept();
  void onAccept(beast::error_code ec, tcp::socket socket);

  net::io_context& m_ioc;
  ssl::context* m_tls;
  tcp::acceptor m_acceptor;
  std::shared_ptr<ServerState> m_state;
};
