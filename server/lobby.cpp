#include "lobby.h"

#include "text_checks.h"

Lobby::Result Lobby::join(const std::string& code, const Newcomer& newcomer, bool mayOpen,
                          const std::string& hallLanguage, std::size_t maxMembers) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_rooms.find(code);
  // A meet whose last member is just leaving counts as gone.
  if (it != m_rooms.end() && it->second->empty()) {
    m_rooms.erase(it);
    it = m_rooms.end();
  }
  Result result;
  if (it == m_rooms.end()) {
    if (!mayOpen) return result;
    // The room id is shown to members; it must not reveal the access code.
    it = m_rooms.emplace(code, std::make_shared<Room>(randomId().substr(0, 16), hallLanguage)).first;
    result.created = true;
  }
  if (!it->second->join(newcomer, result.created, maxMembers)) {
    result.outcome = Outcome::full;
    return result;
  }
  result.outcome = Outcome::joined;
  result.room = it->second;
  return result;
}

void Lobby::leave(const std::string& code, const std::shared_ptr<Room>& room, const std::string& memberId) {
  room->leave(memberId);
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_rooms.find(code);
  if (it != m_rooms.end() && it->second == room && room->empty()) m_rooms.erase(it);
}

std::size_t Lobby::meetCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_rooms.size();
}
