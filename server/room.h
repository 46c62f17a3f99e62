#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "group.h"
#include "peer.h"

struct Newcomer {
  std::string id;
  std::string name;
  Group group = Group::guest;
  std::weak_ptr<Peer> peer;
  nlohmann::ordered_json iceServers;
};

// One meet: its members and the room-wide state. Every change is announced to all members
// while the lock is held, so every member sees the changes in the same order.
// Methods that can refuse return the notice text for the requester, or an empty text.
class Room final {
public:
  Room(std::string roomId, std::string hallLanguage);

  const std::string& id() const { return m_id; }

  // Announces the newcomer to the members present, then sends it "joined".
  // False (and nothing sent) when the meet already has maxMembers members.
  bool join(const Newcomer& newcomer, bool created, std::size_t maxMembers);
  // Removes the member, announces its departure and clears what it held.
  void leave(const std::string& id);
  bool empty() const;

  // Relays `data`, the JSON text of an object, unless `to` is not another member of this meet.
  void relaySignalText(const std::string& from, const std::string& to, std::string_view data);
  void passMedia(const std::string& from, bool mic, bool cam, bool mirror);
  std::string setInterpreterOutput(const std::string& peer);
  std::string setFloor(const std::string& peer);
  std::string releaseFloor(const std::string& by);
  void raiseHand(const std::string& by, bool raised);
  void setLanguage(const std::string& by, const std::string& language);
  std::string startFloorTimer(long long seconds);
  void stopFloorTimer();
  void slowDown(const std::string& name);
  void react(const std::string& kind);

private:
  using Clock = std::chrono::steady_clock;
  struct Member {
    std::string id;
    std::string name;
    Group group;
    bool hand = false;
    std::string language;
    std::weak_ptr<Peer> peer;
  };
  struct FloorTimer {
    bool running = false;
    std::string peer;
    long long durationMs = 0;
    Clock::time_point endsAt;
  };

  Member* find(const std::string& id);
  void sendAll(const Frame& frame);
  void sendToGroups(unsigned groupSet, const Frame& frame);
  static void sendTo(const Member& member, const Frame& frame);
  nlohmann::ordered_json timerState() const;
  void announceFloor();
  void announceTimer();
  void passFloor(const std::string& peer);

  const std::string m_id;
  const std::string m_hallLanguage;
  mutable std::mutex m_mutex;
  std::vector<Member> m_members;  // in join order
  std::string m_interpreterOutput;
  std::string m_floor;
  FloorTimer m_timer;
};
