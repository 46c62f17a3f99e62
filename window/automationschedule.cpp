/*
 * Each tick counts 500 ms and checks every automated step against its test variable and the
 * window's state at that tick.
 */
#include "automationschedule.h"

#include "clientrole.h"
#include "environment.h"

bool TAutomationSchedule::Reached(const char *variable) const {
  // For example, a value of 3 seconds is reached at tick 6, since 6 * 500 >= 3000.
  return m_ticks * kIntervalMs >= qint64(TestSeconds(variable, 0)) * 1000;
}

void TAutomationSchedule::Tick(const TNow &now) {
  ++m_ticks;
  if (!TestVariable("UNMAP_AFTER").isEmpty() && !m_interpreterUnmapped && now.inMeeting &&
      Reached("UNMAP_AFTER")) {
    m_interpreterUnmapped = true;
    m_actions.unmapInterpreter();
  }
  // Only the hall client starts the floor timer, and only once someone holds the floor. The timer
  // length defaults to 300 seconds.
  if (ClientRole() == TClientRole::crAdmin && !TestVariable("START_TIMER").isEmpty() &&
      !m_timerStarted && now.inMeeting && now.floorHeld) {
    m_timerStarted = true;
    m_actions.startFloorTimer(TestSeconds("START_TIMER", 300));
  }
  // Stopping needs an earlier start in this run.
  if (!TestVariable("STOP_TIMER_AFTER").isEmpty() && m_timerStarted && !m_timerStopped &&
      Reached("STOP_TIMER_AFTER")) {
    m_timerStopped = true;
    m_actions.stopFloorTimer();
  }
  if (!TestVariable("TAKE_FLOOR_AFTER").isEmpty() && !m_floorTaken && now.inMeeting &&
      Reached("TAKE_FLOOR_AFTER")) {
    m_floorTaken = true;
    m_actions.takeFloor();
  }
  // Set before joining, so a join the checks refuse is not retried.
  if (!m_joined && now.runtimeReady) {
    m_joined = true;
    m_actions.join();
  }
  // Quitting is not latched: once reached, it fires on every later tick until the ticks stop. The
  // default of 60 s is reached at tick 120.
  if (!TestVariable("QUIT_AFTER").isEmpty() &&
      m_ticks * kIntervalMs >= qint64(TestSeconds("QUIT_AFTER", 60)) * 1000)
    m_actions.quit();
}
