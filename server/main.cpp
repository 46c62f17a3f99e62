/*
 * Starts the server. It parses the command line, raises the open-file limit and builds the
 * optional TLS context and the Listener, then runs one io_context on config.threads threads. Two
 * chains run on that context: a sweep once a second that drops silent connections, and after
 * SIGINT or SIGTERM a poll that stops the context once every connection is closed or the grace has
 * passed. main returns after every thread's run has ended.
 */
#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "config.h"
#include "listener.h"
#include "log.h"
#include "server_state.h"

namespace {

// Grace for closing handshakes before the process ends.
constexpr auto kShutdownGrace = std::chrono::milliseconds(1000);
// How often shutdown checks whether the connections are gone.
constexpr auto kShutdownPoll = std::chrono::milliseconds(20);

// Gives nothing without a certificate or key; load failures throw and are caught in main. SSL and
// TLS versions below 1.2 are refused.
std::optional<ssl::context> tlsContext(const Config& config) {
  if (!config.tls()) return std::nullopt;
  ssl::context context(ssl::context::tls_server);
  context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                      ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
  context.use_certificate_chain_file(config.tlsCert);
  context.use_private_key_file(config.tlsKey, ssl::context::pem);
  return context;
}

// Every member holds a socket; the default soft limit of 1024 would cap a meet server early.
void raiseFileLimit() {
  rlimit limit{};
  // Only the soft limit is raised, up to the hard one; if setrlimit fails, the old limit stays.
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const ParseResult parsed = parseCommandLine(argc, argv);
  if (!parsed.config) {
    // No config means help or an error: help goes to stdout with exit code 0, errors go to stderr.
    std::fputs(parsed.output.c_str(), parsed.exitCode == 0 ? stdout : stderr);
    return parsed.exitCode;
  }
  const Config config = *parsed.config;
  raiseFileLimit();

  // The concurrency hint matches the number of threads that will call run.
  net::io_context ioc(config.threads);
  // tls is declared before listener and so outlives it, since the Listener keeps only a pointer to
  // the context.
  std::optional<ssl::context> tls;
  std::shared_ptr<Listener> listener;
  auto state = std::make_shared<ServerState>(config);
  try {
    tls = tlsContext(config);
    const tcp::endpoint endpoint(net::ip::make_address(config.address), config.port);
    listener = std::make_shared<Listener>(ioc, tls ? &*tls : nullptr, endpoint, state);
  } catch (const std::exception& e) {
    logLine(std::string("palaverium-server cannot start: ") + e.what());
    return 1;
  }
  listener->run();
  const auto local = listener->localEndpoint();
  logLine("palaverium-server listening on " + local.address().to_string() + ":" + std::to_string(local.port()) +
          (tls ? " (https, wss)" : " (http, ws)"));

  // Once a second, drop the connections that have fallen silent.
  net::steady_timer sweepTimer(ioc);
  // Rearms itself through the std::function it captures by reference; after the cancel at
  // shutdown, ec is set and the chain ends.
  std::function<void(beast::error_code)> sweep = [&](beast::error_code ec) {
    if (ec) return;
    state->dropSilent();
    sweepTimer.expires_after(std::chrono::seconds(1));
    sweepTimer.async_wait(sweep);
  };
  sweep({});

  net::signal_set signals(ioc, SIGINT, SIGTERM);
  net::steady_timer stopTimer(ioc);
  std::chrono::steady_clock::time_point stopDeadline;
  // Stops the context when no connection is left or the grace has passed, whichever comes first;
  // otherwise it checks again after kShutdownPoll.
  std::function<void(beast::error_code)> stopWhenClosed = [&](beast::error_code) {
    if (state->openCount() == 0 || std::chrono::steady_clock::now() >= stopDeadline) return ioc.stop();
    stopTimer.expires_after(kShutdownPoll);
    stopTimer.async_wait(stopWhenClosed);
  };
  signals.async_wait([&](beast::error_code ec, int) {
    if (ec) return;
    logLine("shutting down");
    // Accepting stops and every open connection is asked to close before polling starts, so the
    // poll can see the count fall.
    sweepTimer.cancel();
    listener->stop();
    state->closeAll();
    stopDeadline = std::chrono::steady_clock::now() + kShutdownGrace;
    stopWhenClosed({});
  });

  std::vector<std::thread> workers;
  // The main thread runs the context too, so config.threads threads run it in all; with one
  // thread, no worker is started.
  for (int i = 1; i < config.threads; ++i) workers.emplace_back([&ioc] { ioc.run(); });
  ioc.run();
  for (auto& worker : workers) worker.join();
  logLine("stopped");
  return 0;
}
