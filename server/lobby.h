#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "room.h"

// The meets of this server, keyed by access code. A meet exists while it has members.
class Lobby final {
public:
  enum class Outcome { joined, noMeet, full };
  struct Result {
    Outcome outcome = Outcome::noMeet;
    std::shared_ptr<Room> room;
    bool created = false;
  };

  // Joins the meet of the code; opens it first when there is none and mayOpen is true
  // (the opener's hallLanguage then becomes the meet's).
  Result join(const std::string& code, const Newcomer& newcomer, bool mayOpen,
              const std::string& hallLanguage, std::size_t maxMembers);
  // Takes the member out of its meet and drops the meet once nobody is left.
  void leave(const std::string& code, const std::shared_ptr<Room>& room, const std::string& memberId);

  std::size_t meetCount() const;

private:
  mutable std::mutex m_mutex;  // taken before any room's lock
  std::unordered_map<std::string, std::shared_ptr<Room>> m_rooms;
};
