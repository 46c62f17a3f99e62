#pragma once

#include <QtGlobal>
#include <functional>

// The unattended run's timed steps, one tick every 500 ms from window creation. Each step
// happens once per program run (quitting excepted, which stops the ticks).
class TAutomationSchedule final {
 public:
  static constexpr int kIntervalMs = 500;

  struct TActions {
    std::function<void()> unmapInterpreter;
    std::function<void(int seconds)> startFloorTimer;
    std::function<void()> stopFloorTimer;
    std::function<void()> takeFloor;
    std::function<void()> join;
    std::function<void()> quit;
  };
  // The window's state at a tick.
  struct TNow {
    bool inMeeting = false;
    bool floorHeld = false;
    bool runtimeReady = false;
  };

  explicit TAutomationSchedule(TActions actions) : m_actions(std::move(actions)) {}

  void Tick(const TNow &now);

 private:
  bool Reached(const char *variable) const;

  TActions m_actions;
  qint64 m_ticks = 0;
  bool m_interpreterUnmapped = false;
  bool m_timerStarted = false;
  bool m_timerStopped = false;
  bool m_floorTaken = false;
  bool m_joined = false;
};
