#include "listener.h"

#include "http_session.h"
#include "log.h"
#include "server_state.h"

Listener::Listener(net::io_context& ioc, ssl::context* tls, const tcp::endpoint& endpoint,
                   std::shared_ptr<ServerState> state)
    : m_ioc(ioc), m_tls(tls), m_acceptor(net::make_strand(ioc)), m_state(std::move(state)) {
  m_acceptor.open(endpoint.protocol());
  m_acceptor.set_option(net::socket_base::reuse_address(true));
  m_acceptor.bind(endpoint);
  m_acceptor.listen(net::socket_base::max_listen_connections);
}

void Listener::run() { doAccept(); }

void Listener::stop() {
  net::post(m_acceptor.get_executor(), [self = shared_from_this()] {
    beast::error_code ec;
    self->m_acceptor.close(ec);
  });
}

void Listener::doAccept() {
  // With one thread every handler runs in order anyway; a strand per connection would only
  // add a lock to every step.
  if (m_state->config.threads > 1)
    m_acceptor.async_accept(net::make_strand(m_ioc), beast::bind_front_handler(&Listener::onAccept, shared_from_this()));
  else
    m_acceptor.async_accept(m_ioc, beast::bind_front_handler(&Listener::onAccept, shared_from_this()));
}

void Listener::onAccept(beast::error_code ec, tcp::socket socket) {
  if (ec == net::error::operation_aborted) return;  // stopped
  if (!ec) {
    beast::error_code endpointError;
    const auto peer = socket.remote_endpoint(endpointError);
    const std::string remote =
        endpointError ? std::string("?") : peer.address().to_string() + ":" + std::to_string(peer.port());
    socket.set_option(tcp::no_delay(true), endpointError);
    if (m_tls)
      std::make_shared<HttpSession<TlsStream>>(TlsStream(std::move(socket), *m_tls), m_state, remote)->run();
    else
      std::make_shared<HttpSession<PlainStream>>(PlainStream(std::move(socket)), m_state, remote)->run();
  } else {
    // Out of file descriptors and the like: keep serving the connections we have.
    logLine("accept failed: " + ec.message());
  }
  doAccept();
}
