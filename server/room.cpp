/*
 * Keeps one meet's members and shared state (interpreter output, floor holder, floor timer, hall
 * language) and turns each change into JSON frames sent to the members' peers. Every public method
 * takes m_mutex and then works through private helpers such as find, sendAll and passFloor, which
 * expect the lock to be held already. A frame is serialized once and shared by all its recipients;
 * a member whose peer is gone is skipped. Methods that can refuse return a message for the caller,
 * or an empty string on success.
 */
#include "room.h"

#include <algorithm>

using nlohmann::ordered_json;

namespace {

ordered_json participantRecord(const std::string& id, const std::string& name, Group group, bool hand,
                               const std::string& language) {
  return ordered_json{{"id", id}, {"name", name}, {"group", groupName(group)}, {"hand", hand},
                      {"language", language}};
}

}  // namespace

Frame makeFrame(const ordered_json& message) {
  // Output is compact and keeps non-ASCII text as is; invalid UTF-8 is replaced instead of
  // throwing.
  return std::make_shared<const std::string>(message.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
}

Room::Room(std::string roomId, std::string hallLanguage)
    : m_id(std::move(roomId)), m_hallLanguage(std::move(hallLanguage)) {}

// The pointer goes into m_members and is valid only until the vector changes; the caller holds the
// lock.
Room::Member* Room::find(const std::string& id) {
  auto it = std::find_if(m_members.begin(), m_members.end(), [&](const Member& m) { return m.id == id; });
  return it == m_members.end() ? nullptr : &*it;
}

void Room::sendTo(const Member& member, const Frame& frame) {
  if (auto peer = member.peer.lock()) peer->send(frame);
}

void Room::sendAll(const Frame& frame) {
  for (const auto& m : m_members) sendTo(m, frame);
}

void Room::sendToGroups(unsigned groupSet, const Frame& frame) {
  for (const auto& m : m_members)
    if (inGroups(groupSet, m.group)) sendTo(m, frame);
}

ordered_json Room::timerState() const {
  if (!m_timer.running) return ordered_json{{"running", false}};
  // The remaining time is clamped to 0 once endsAt has passed; the timer counts as running until
  // it is stopped or the floor moves.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_timer.endsAt - Clock::now());
  return ordered_json{{"running", true},
                      {"peer", m_timer.peer},
                      {"durationMs", m_timer.durationMs},
                      {"remainingMs", std::max<long long>(0, left.count())}};
}

bool Room::join(const Newcomer& newcomer, bool created, std::size_t maxMembers) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // For example, with maxMembers 50 and 50 members present, the 51st is refused and nothing is
  // sent.
  if (m_members.size() >= maxMembers) return false;

  ordered_json peers = ordered_json::array();
  for (const auto& m : m_members) peers.push_back(participantRecord(m.id, m.name, m.group, m.hand, m.language));

  // Existing members are told before the newcomer is added, so the newcomer never gets its own
  // peer-joined; hand false and an empty language match the Member pushed below.
  const auto announce = makeFrame(ordered_json{
      {"type", "peer-joined"},
      {"peer", participantRecord(newcomer.id, newcomer.name, newcomer.group, false, "")}});
  sendAll(announce);

  ordered_json joined{{"type", "joined"},
                      {"selfId", newcomer.id},
                      {"displayName", newcomer.name},
                      {"group", groupName(newcomer.group)},
                      {"interpreterOutput", m_interpreterOutput},
                      {"floor", m_floor},
                      {"hallLanguage", m_hallLanguage},
                      {"floorTimer", timerState()},
                      {"iceServers", newcomer.iceServers},
                      {"roomId", m_id},
                      {"created", created},
                      {"peers", std::move(peers)}};
  // The joined frame is sent after the push but lists peers from the snapshot taken before it, so
  // the newcomer never appears in its own list.
  m_members.push_back(Member{newcomer.id, newcomer.name, newcomer.group, false, "", newcomer.peer});
  sendTo(m_members.back(), makeFrame(joined));
  return true;
}

void Room::leave(const std::string& id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = std::find_if(m_members.begin(), m_members.end(), [&](const Member& m) { return m.id == id; });
  if (it == m_members.end()) return;
  // The member is erased before the broadcast, so the leaver is not told of its own leaving; an
  // unknown id changes nothing and sends nothing.
  m_members.erase(it);
  sendAll(makeFrame(ordered_json{{"type", "peer-left"}, {"id", id}}));
  if (m_interpreterOutput == id) {
    m_interpreterOutput.clear();
    sendAll(makeFrame(ordered_json{{"type", "interpreter-output"}, {"peer", ""}}));
  }
  // A floor held by someone who is gone would block the hall's floor control.
  if (m_floor == id) passFloor("");
}

bool Room::empty() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_members.empty();
}

void Room::relaySignalText(const std::string& from, const std::string& to, std::string_view data) {
  // The frame is assembled by hand, so data goes out unparsed and must already be one JSON value
  // for the frame to be valid JSON.
  static constexpr std::string_view head = R"({"type":"signal","from":")";
  static constexpr std::string_view middle = R"(","data":)";
  std::lock_guard<std::mutex> lock(m_mutex);
  // A signal to oneself or to an id not in the room is dropped without notice.
  if (from == to) return;
  const Member* target = find(to);
  if (!target) return;
  // Ids are hex digits and need no escaping.
  std::string text;
  text.reserve(head.size() + from.size() + middle.size() + data.size() + 1);
  text.append(head).append(from).append(middle).append(data).push_back('}');
  sendTo(*target, std::make_shared<const std::string>(std::move(text)));
}

void Room::passMedia(const std::string& from, bool mic, bool cam, bool mirror) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto frame =
      makeFrame(ordered_json{{"type", "media"}, {"from", from}, {"mic", mic}, {"cam", cam}, {"mirror", mirror}});
  // Every member but the sender learns the new media state.
  for (const auto& m : m_members)
    if (m.id != from) sendTo(m, frame);
}

std::string Room::setInterpreterOutput(const std::string& peer) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // An empty peer clears the output; any other peer must be an interpreter in this room.
  if (!peer.empty()) {
    const Member* target = find(peer);
    if (!target || target->group != Group::interpreter)
      return "Nur ein Übersetzer im Meet kann auf den Übersetzer-Ausgang gelegt werden.";
  }
  m_interpreterOutput = peer;
  sendAll(makeFrame(ordered_json{{"type", "interpreter-output"}, {"peer", peer}}));
  return {};
}

void Room::announceFloor() {
  sendAll(makeFrame(ordered_json{{"type", "floor"}, {"peer", m_floor}}));
}

void Room::announceTimer() {
  ordered_json message{{"type", "floor-timer"}};
  const ordered_json state = timerState();
  // Copies the timer fields after the type, giving for example
  // {"type":"floor-timer","running":false}.
  for (const auto& [key, value] : state.items()) message[key] = value;
  sendAll(makeFrame(message));
}

// Needs m_mutex held already. Passing the floor to its current holder keeps a running timer;
// passing it to someone else or to nobody resets it.
void Room::passFloor(const std::string& peer) {
  // The speaking time belongs to the holder; the pages drop their copy on "floor" by themselves.
  if (m_timer.running && m_timer.peer != peer) m_timer = FloorTimer{};
  m_floor = peer;
  announceFloor();
  if (Member* holder = find(peer); holder && holder->hand) {
    // Getting the floor answers the request; every list shows the hand lowered.
    holder->hand = false;
    sendAll(makeFrame(ordered_json{{"type", "hand"}, {"peer", peer}, {"raised", false}}));
  }
}

std::string Room::setFloor(const std::string& peer) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!peer.empty()) {
    const Member* target = find(peer);
    // Only a guest can be given the floor; an empty peer takes it from whoever holds it.
    if (!target || target->group != Group::guest) return "Das Wort kann nur ein Gast im Meet erhalten.";
  }
  passFloor(peer);
  return {};
}

std::string Room::releaseFloor(const std::string& by) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Only the holder may give the floor back; when nobody holds it, every caller is refused.
  if (m_floor.empty() || m_floor != by) return "Du hast nicht das Wort.";
  passFloor("");
  return {};
}

void Room::raiseHand(const std::string& by, bool raised) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The hand is broadcast even for an id not in the room; only a known member's record changes.
  if (Member* m = find(by)) m->hand = raised;
  sendAll(makeFrame(ordered_json{{"type", "hand"}, {"peer", by}, {"raised", raised}}));
}

void Room::setLanguage(const std::string& by, const std::string& language) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // As with hands, the broadcast goes out even when no member matches.
  if (Member* m = find(by)) m->language = language;
  sendAll(makeFrame(ordered_json{{"type", "language"}, {"peer", by}, {"language", language}}));
}

std::string Room::startFloorTimer(long long seconds) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_floor.empty()) return "Niemand hat das Wort.";
  // For example, 90 seconds gives durationMs 90000 and an end 90 s from now; a running timer is
  // replaced.
  m_timer = FloorTimer{true, m_floor, seconds * 1000, Clock::now() + std::chrono::seconds(seconds)};
  announceTimer();
  return {};
}

void Room::stopFloorTimer() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The stop is broadcast even when no timer was running.
  m_timer = FloorTimer{};
  announceTimer();
}

void Room::slowDown(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Only admins and guests receive slow-down requests; reactions below go only to displays and
  // admins.
  sendToGroups(groups({Group::admin, Group::guest}), makeFrame(ordered_json{{"type", "slow-down"}, {"name", name}}));
}

void Room::react(const std::string& kind) {
  std::lock_guard<std::mutex> lock(m_mutex);
  sendToGroups(groups({Group::display, Group::admin}), makeFrame(ordered_json{{"type", "reaction"}, {"kind", kind}}));
}
