#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

// One serialised text frame, shared by every recipient of a broadcast.
using Frame = std::shared_ptr<const std::string>;

Frame makeFrame(const nlohmann::ordered_json& message);

// The sending side of one WebSocket connection, as the room and the protocol see it.
class Peer {
public:
  virtual ~Peer() = default;
  // Queues one text frame; callable from any thread, frames go out in call order.
  virtual void send(Frame frame) = 0;
  // Sends what is queued, then closes the connection normally; callable from any thread.
  virtual void closeAfterSending() = 0;
  // Drops the connection when nothing has arrived on it for `limit`; callable from any thread.
  virtual void dropIfSilentFor(std::chrono::seconds limit) = 0;
};
