/*
 * Holds what every connection shares: the configuration, the lobby of meets, the ICE server source
 * and a registry of open WebSocket sessions keyed by connection number. A session registers with
 * track after its handshake and leaves with untrack; dropSilent and closeAll walk that registry
 * under its mutex and hand each live peer its own request.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "config.h"
#include "ice_servers.h"
#include "lobby.h"
#include "peer.h"

// What all connections share: the configuration, the meets, the open WebSocket connections.
class ServerState final {
public:
  explicit ServerState(const Config& config) : config(config), ice(config) {}

  const Config& config;
  Lobby lobby;
  const IceServers ice;

  const Release* releaseFor(const std::string& clientOs) const {
    for (const auto& r : config.releases)
      if (r.clientOs == clientOs) return &r;
    return nullptr;
  }

  // Pre-increment makes the first number 1, and the atomic lets sessions draw numbers without
  // taking the mutex.
  std::uint64_t nextConnectionNumber() { return ++m_connections; }

  void track(std::uint64_t number, std::weak_ptr<Peer> peer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open.emplace(number, std::move(peer));
  }
  void untrack(std::uint64_t number) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open.erase(number);
  }
  std::size_t openCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_open.size();
  }
  void dropSilent() {
    const std::chrono::seconds limit(config.idleTimeoutSeconds);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Entries whose session is already destroyed fail to lock and are skipped; untrack removes
    // them later.
    for (auto& [number, weak] : m_open)
      if (auto peer = weak.lock()) peer->dropIfSilentFor(limit);
  }
  void closeAll() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& [number, weak] : m_open)
      if (auto peer = weak.lock()) peer->closeAfterSending();
  }

private:
  std::atomic<std::uint64_t> m_connections{0};
  std::mutex m_mutex;
  std::unordered_map<std::uint64_t, std::weak_ptr<Peer>> m_open;
};
