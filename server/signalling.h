#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "group.h"
#include "peer.h"

class Room;
class ServerState;

// The protocol of one connection: the join, the role table and the handlers. Runs on the
// connection's strand; knows nothing of sockets.
class Signalling final {
public:
  Signalling(ServerState& state, std::weak_ptr<Peer> self, std::string logName);
  ~Signalling();
  Signalling(const Signalling&) = delete;
  Signalling& operator=(const Signalling&) = delete;

  void onFrame(std::string_view text);
  // The connection is gone (closed, dropped or timed out).
  void onClosed();

private:
  using Message = nlohmann::ordered_json;
  using Handler = void (Signalling::*)(const Message&);
  struct Route {
    Handler handler;
    unsigned allowed;   // groups that may send it
    bool beforeJoin;    // accepted before "joined"
  };
  static const Route* route(std::string_view type);

  bool relayAsWritten(std::string_view text);
  void reply(const Message& message);
  void notice(const std::string& text);
  void refuse(const std::string& text);  // "error", then close
  void leaveRoom();

  void onJoin(const Message& m);
  void onPing(const Message& m);
  void onSignal(const Message& m);
  void onMedia(const Message& m);
  void onLeave(const Message& m);
  void onSetInterpreterOutput(const Message& m);
  void onSlowDown(const Message& m);
  void onSetLanguage(const Message& m);
  void onRaiseHand(const Message& m);
  void onReleaseFloor(const Message& m);
  void onFloorTimer(const Message& m);
  void onSetFloor(const Message& m);
  void onReaction(const Message& m);

  enum class State { fresh, joined, done };

  ServerState& m_state;
  std::weak_ptr<Peer> m_self;
  const std::string m_logName;
  State m_stateOfJoin = State::fresh;
  std::shared_ptr<Room> m_room;
  std::string m_code;
  std::string m_id;
  std::string m_name;
  Group m_group = Group::guest;
};
