/*
 * Runs the message protocol of one connection. onFrame first tries the byte-level relay for
 * signals, then bounds the nesting, parses the frame, looks its type up in a static route table
 * and, after the join-state and role checks, calls the handler through a member pointer. The
 * connection moves from fresh to joined to done: before the join only routes marked beforeJoin
 * pass, and once done every frame is ignored. onJoin checks role, client release, code and name
 * before asking the lobby for a room, and leaveRoom returns the room to the lobby.
 */
#include "signalling.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "log.h"
#include "room.h"
#include "server_state.h"
#include "text_checks.h"

using nlohmann::ordered_json;

namespace {

// Every group, for routes that any member may send.
constexpr unsigned kMembers = groups({Group::guest, Group::interpreter, Group::admin, Group::display});
// The same limit is given to nestingWithin and isJsonValue, so the fast relay and the parsed path
// hold one bound.
constexpr int kMaxNesting = 32;
// Lengths are counted in UTF-16 units by utf16Length, so a code of three emoji counts 6 and passes
// the minimum.
constexpr std::size_t kMinCodeLength = 6;
constexpr std::size_t kMaxCodeLength = 200;
constexpr std::size_t kMaxNameLength = 40;

const char* const kLanguages[] = {"de", "en", "fr", "ru", "zh", "es"};
const char* const kReactions[] = {"heart", "thumbsup", "fist"};

const char* const kInvalidRequest = "Ungültige Anfrage.";

template <std::size_t N>
bool oneOf(const std::string& value, const char* const (&list)[N]) {
  return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

// A string key, or nullptr when it is absent or not a string.
const std::string* stringAt(const ordered_json& m, const char* key) {
  auto it = m.find(key);
  // The pointer points into m, so it stays valid only as long as the message it came from.
  return (it != m.end() && it->is_string()) ? it->template get_ptr<const std::string*>() : nullptr;
}

std::string stringOr(const ordered_json& m, const char* key) {
  const std::string* s = stringAt(m, key);
  return s ? *s : std::string();
}

bool isTrue(const ordered_json& m, const char* key) {
  auto it = m.find(key);
  // A missing key, a non-boolean such as 1, and false all read as false.
  return it != m.end() && it->is_boolean() && it->template get<bool>();
}

}  // namespace

Signalling::Signalling(ServerState& state, std::weak_ptr<Peer> self, std::string logName)
    : m_state(state), m_self(std::move(self)), m_logName(std::move(logName)) {}

Signalling::~Signalling() { leaveRoom(); }

const Signalling::Route* Signalling::route(std::string_view type) {
  // Built once, on the first call; each entry holds the handler, the groups allowed to send it and
  // whether it is accepted before the join.
  static const std::unordered_map<std::string_view, Route> table = {
      {"join", {&Signalling::onJoin, kMembers, true}},
      {"ping", {&Signalling::onPing, kMembers, true}},
      {"signal", {&Signalling::onSignal, kMembers, false}},
      {"media", {&Signalling::onMedia, groups({Group::guest, Group::interpreter, Group::admin}), false}},
      {"leave", {&Signalling::onLeave, kMembers, false}},
      {"set-interpreter-output", {&Signalling::onSetInterpreterOutput, groups({Group::admin}), false}},
      {"slow-down", {&Signalling::onSlowDown, groups({Group::interpreter}), false}},
      {"set-language", {&Signalling::onSetLanguage, groups({Group::interpreter}), false}},
      {"raise-hand", {&Signalling::onRaiseHand, groups({Group::guest}), false}},
      {"release-floor", {&Signalling::onReleaseFloor, groups({Group::guest}), false}},
      {"floor-timer", {&Signalling::onFloorTimer, groups({Group::admin}), false}},
      {"set-floor", {&Signalling::onSetFloor, groups({Group::admin}), false}},
      {"reaction", {&Signalling::onReaction, groups({Group::guest}), false}},
  };
  auto it = table.find(type);
  return it == table.end() ? nullptr : &it->second;
}

void Signalling::onFrame(std::string_view text) {
  // Reached after refuse, leave or a closed connection; nothing more is handled.
  if (m_stateOfJoin == State::done) return;
  // The fast path needs m_room, so it runs only after the join; if it declines, the frame takes
  // the general path below.
  if (m_stateOfJoin == State::joined && relayAsWritten(text)) return;
  // Done before parsing so that the parser's recursion is bounded by kMaxNesting.
  if (!nestingWithin(text, kMaxNesting)) return;
  // With exceptions off, malformed text yields a discarded value instead of throwing.
  const ordered_json message = ordered_json::parse(text.begin(), text.end(), nullptr, false);
  if (message.is_discarded() || !message.is_object()) return;
  const std::string* type = stringAt(message, "type");
  if (!type) return;

  const Route* r = route(*type);
  if (!r) {
    // Unknown types get a notice even before the join.
    notice("Unbekannte Nachricht.");
    return;
  }
  // Before the join, any type but join and ping is dropped without a reply.
  if (m_stateOfJoin == State::fresh && !r->beforeJoin) return;
  if (m_stateOfJoin == State::joined && *type == "join") {
    notice("Bereits beigetreten.");
    return;
  }
  // Role check before any handler may touch the room.
  if (m_stateOfJoin == State::joined && !inGroups(r->allowed, m_group)) {
    notice("Das ist für deine Rolle nicht vorgesehen.");
    return;
  }
  (this->*(r->handler))(message);
}

// Signals are nearly all of the traffic. In the form the page writes them,
// {"type":"signal","to":"ID","data":{...}}, they are relayed without building a JSON tree,
// and `data` goes on byte for byte; any other form takes the general path.
bool Signalling::relayAsWritten(std::string_view text) {
  static constexpr std::string_view head = R"({"type":"signal","to":")";
  static constexpr std::string_view middle = R"(","data":)";
  // Empty text fails the head comparison first, so back() is only reached on non-empty text.
  if (text.substr(0, head.size()) != head || text.back() != '}') return false;
  const std::size_t idEnd = text.find('"', head.size());
  // For {"type":"signal","to":"ab","data":{"x":1}}, idEnd is the quote after ab and the middle
  // part must follow it exactly.
  if (idEnd == std::string_view::npos || text.substr(idEnd, middle.size()) != middle) return false;
  const std::string_view to = text.substr(head.size(), idEnd - head.size());
  // An escaped id would need decoding, which the general path does.
  if (to.find('\\') != std::string_view::npos) return false;
  const std::size_t dataStart = idEnd + middle.size();
  // Takes everything between the colon and the final brace; for the example above that is {"x":1}.
  const std::string_view data = text.substr(dataStart, text.size() - 1 - dataStart);
  // Checked as one value: trailing keys after it could otherwise override "from".
  if (data.empty() || data.front() != '{' || !isJsonValue(data, kMaxNesting)) return false;
  m_room->relaySignalText(m_id, std::string(to), data);
  return true;
}

void Signalling::onClosed() {
  if (m_stateOfJoin == State::joined) logLine(m_logName + " left meet " + m_room->id() + " (connection closed)");
  leaveRoom();
  m_stateOfJoin = State::done;
}

void Signalling::leaveRoom() {
  // Moving m_room out first means a later call, from onClosed or the destructor, finds nothing and
  // leaves the lobby alone.
  if (!m_room) return;
  auto room = std::move(m_room);
  m_room.reset();
  m_state.lobby.leave(m_code, room, m_id);
}

void Signalling::reply(const Message& message) {
  if (auto self = m_self.lock()) self->send(makeFrame(message));
}

void Signalling::notice(const std::string& text) { reply(Message{{"type", "notice"}, {"message", text}}); }

void Signalling::refuse(const std::string& text) {
  reply(Message{{"type", "error"}, {"message", text}});
  // Set before closing so that frames still arriving are ignored.
  m_stateOfJoin = State::done;
  if (auto self = m_self.lock()) self->closeAfterSending();
}

void Signalling::onJoin(const Message& m) {
  std::string role = stringOr(m, "role");
  // A missing or empty role means guest.
  if (role.empty()) role = "guest";
  const auto group = groupOfRole(role);
  if (!group) {
    logLine(m_logName + " refused: unknown role");
    refuse("Unbekannte Rolle.");
    return;
  }

  const std::string clientOs = stringOr(m, "clientOs");
  // The version check applies only to clients whose clientOs has a configured release; other
  // values skip it.
  if (const Release* release = m_state.releaseFor(clientOs)) {
    std::string hash = stringOr(m, "clientHash");
    // The client's hash is compared with its letters lowered, so upper-case hex from the client
    // matches too.
    std::transform(hash.begin(), hash.end(), hash.begin(), [](unsigned char c) { return std::tolower(c); });
    if (hash != release->hash) {
      logLine(m_logName + " refused: client version out of date (" + clientOs + ")");
      // Sent before the error, because refuse ends the connection once its queue is written.
      reply(Message{{"type", "update-required"},
                    {"message", "Für diesen Server wird eine andere Version von Palaverium benötigt."},
                    {"url", release->url},
                    {"hash", release->hash},
                    {"size", release->size}});
      refuse("Diese Version ist nicht mit dem Server kompatibel.");
      return;
    }
  }

  const std::string code = stringOr(m, "code");
  const std::size_t codeLength = utf16Length(code);
  if (codeLength < kMinCodeLength || codeLength > kMaxCodeLength || hasControlCharacters(code)) {
    logLine(m_logName + " refused: invalid access code");
    refuse("Ungültiger Zugangscode.");
    return;
  }
  const std::string name = trimmed(stringOr(m, "name"));
  if (name.empty() || utf16Length(name) > kMaxNameLength || hasControlCharacters(name)) {
    logLine(m_logName + " refused: invalid name");
    refuse("Ungültiger Name (1-40 Zeichen).");
    return;
  }
  std::string hallLanguage = stringOr(m, "hallLanguage");
  // An unknown hall language is dropped rather than refused.
  if (!oneOf(hallLanguage, kLanguages)) hallLanguage.clear();

  const auto& openRoles = m_state.config.openRoles;
  // Whether this role may open a meet when none runs for the code yet.
  const bool mayOpen = std::find(openRoles.begin(), openRoles.end(), role) != openRoles.end();
  Newcomer newcomer{randomId(), name, *group, m_self, {}};
  // ICE servers are derived from the new member id, so the id is drawn first.
  newcomer.iceServers = m_state.ice.forMember(newcomer.id);
  auto result = m_state.lobby.join(code, newcomer, mayOpen, hallLanguage,
                                   static_cast<std::size_t>(m_state.config.maxMembers));
  switch (result.outcome) {
    case Lobby::Outcome::noMeet:
      logLine(m_logName + " refused: no meet for this code");
      refuse("Zu diesem Zugangscode läuft kein Meet. Der Saal eröffnet das Meet.");
      return;
    case Lobby::Outcome::full:
      logLine(m_logName + " refused: meet full");
      refuse("Das Meet ist voll.");
      return;
    case Lobby::Outcome::joined:
      break;
  }
  // The connection's fields are set only after the lobby accepted; every refusal above leaves
  // m_room empty.
  m_room = std::move(result.room);
  m_code = code;
  m_id = newcomer.id;
  m_name = name;
  m_group = *group;
  m_stateOfJoin = State::joined;
  logLine(m_logName + (result.created ? " opened meet " : " joined meet ") + m_room->id() + " as " +
          groupName(m_group) + " " + m_id);
}

void Signalling::onPing(const Message&) { reply(Message{{"type", "pong"}}); }

void Signalling::onSignal(const Message& m) {
  const std::string* to = stringAt(m, "to");
  auto data = m.find("data");
  // Anything not addressed to a member of this meet is dropped.
  if (!to || data == m.end() || !data->is_object()) return;
  // Re-serialized compactly, with invalid UTF-8 replaced instead of throwing.
  m_room->relaySignalText(m_id, *to, data->dump(-1, ' ', false, ordered_json::error_handler_t::replace));
}

void Signalling::onMedia(const Message& m) {
  m_room->passMedia(m_id, isTrue(m, "mic"), isTrue(m, "cam"), isTrue(m, "mirror"));
}

void Signalling::onLeave(const Message&) {
  logLine(m_logName + " left meet " + m_room->id());
  leaveRoom();
  m_stateOfJoin = State::done;
  // The close waits for frames already queued to be written.
  if (auto self = m_self.lock()) self->closeAfterSending();
}

void Signalling::onSetInterpreterOutput(const Message& m) {
  const std::string* peer = stringAt(m, "peer");
  if (!peer) return notice(kInvalidRequest);
  if (auto refusal = m_room->setInterpreterOutput(*peer); !refusal.empty()) notice(refusal);
}

void Signalling::onSlowDown(const Message&) {
  m_room->slowDown(m_name);
  reply(Message{{"type", "slow-down-sent"}});
}

void Signalling::onSetLanguage(const Message& m) {
  const std::string* language = stringAt(m, "language");
  // The empty text is accepted alongside the listed languages.
  if (!language || !(language->empty() || oneOf(*language, kLanguages))) return notice(kInvalidRequest);
  m_room->setLanguage(m_id, *language);
}

void Signalling::onRaiseHand(const Message& m) {
  auto raised = m.find("raised");
  if (raised == m.end() || !raised->is_boolean()) return notice(kInvalidRequest);
  m_room->raiseHand(m_id, raised->get<bool>());
}

void Signalling::onReleaseFloor(const Message&) {
  if (auto refusal = m_room->releaseFloor(m_id); !refusal.empty()) notice(refusal);
}

void Signalling::onFloorTimer(const Message& m) {
  const std::string action = stringOr(m, "action");
  // Stop needs no seconds field.
  if (action == "stop") return m_room->stopFloorTimer();
  if (action != "start") return notice(kInvalidRequest);
  auto seconds = m.find("seconds");
  if (seconds == m.end() || !seconds->is_number()) return notice(kInvalidRequest);
  const double value = seconds->get<double>();
  if (!std::isfinite(value) || value < 10 || value > 7200)
    return notice("Die Redezeit muss zwischen 10 und 7200 Sekunden liegen.");
  // std::llround turns 90.6 into 91, and 10.4 into 10, which stays within the range checked above.
  if (auto refusal = m_room->startFloorTimer(std::llround(value)); !refusal.empty()) notice(refusal);
}

void Signalling::onSetFloor(const Message& m) {
  const std::string* peer = stringAt(m, "peer");
  if (!peer) return notice(kInvalidRequest);
  if (auto refusal = m_room->setFloor(*peer); !refusal.empty()) notice(refusal);
}

void Signalling::onReaction(const Message& m) {
  const std::string kind = stringOr(m, "kind");
  if (!oneOf(kind, kReactions)) return notice(kInvalidRequest);
  m_room->react(kind);
}
