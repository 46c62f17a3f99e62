/*
 * Drives TAutomationSchedule, which fires scripted actions configured by PALAVERIUM_TEST_
 * variables. Each action is a lambda that records its name and the current tick count. Each tick
 * passes a TNow value whose three flags the tests use as "meeting running", "someone holds the
 * floor" and "runtime ready". init switches the role back to the hall and clears all five
 * variables and the record, so each test starts with nothing configured.
 */
#include "automationschedule.h"
#include "clientrole.h"
#include "../unit/testenv.h"

#include <QTest>

// Runs the schedule tick by tick and notes at which tick (1-based) each step fired.
class TAutomationScheduleTest final : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    SetClientRole(TClientRole::crAdmin);
    for (const char *name : kVariables) qunsetenv(name);
    m_fired.clear();
    m_ticks = 0;
  }

  void joinsOnceWhenTheRuntimeIsReady() {
    auto schedule = NewSchedule();
    // Three ticks without the runtime fire nothing. The first ready tick, the fourth, joins, and
    // the next two ticks do not join again.
    Tick(*schedule, 3, {false, false, false});
    Tick(*schedule, 3, {false, false, true});
    QCOMPARE(m_fired, QStringList({"join@4"}));
  }

  void quitsAtTheFirstTickAtOrAfterItsTime() {
    // Both quit tests fit a tick of half a second: 2 seconds gives tick 4, and the 60-second
    // fallback for a non-number gives tick 120.
    qputenv("PALAVERIUM_TEST_QUIT_AFTER", "2");
    auto schedule = NewSchedule();
    // An empty TNow means no flags are set, so quitting needs neither the meeting nor the runtime.
    Tick(*schedule, 4, {});
    QCOMPARE(m_fired, QStringList({"quit@4"}));
  }

  void quitWithoutNumberWaitsSixtySeconds() {
    qputenv("PALAVERIUM_TEST_QUIT_AFTER", "soon");
    auto schedule = NewSchedule();
    Tick(*schedule, 120, {});
    QCOMPARE(m_fired, QStringList({"quit@120"}));
  }

  void timedStepsNeedTheMeetingAndFireOnce() {
    // Both steps are already due, the negative value included, but nothing fires during three
    // ticks without the meeting. Both then fire together on the first meeting tick and never
    // again.
    qputenv("PALAVERIUM_TEST_UNMAP_AFTER", "1");
    qputenv("PALAVERIUM_TEST_TAKE_FLOOR_AFTER", "-5");
    auto schedule = NewSchedule();
    Tick(*schedule, 3, {false, false, false});
    Tick(*schedule, 3, {true, false, false});
    QCOMPARE(m_fired, QStringList({"unmap@4", "take floor@4"}));
  }

  void countdownStartsWhenSomeoneHasTheFloorAndStopsLater() {
    // START_TIMER=abc falls back to a 300-second countdown, started on tick 3, the first tick with
    // the floor taken. The stop fires at tick 6, which is 3 seconds after the schedule began,
    // counted at half a second per tick.
    qputenv("PALAVERIUM_TEST_START_TIMER", "abc");
    qputenv("PALAVERIUM_TEST_STOP_TIMER_AFTER", "3");
    auto schedule = NewSchedule();
    Tick(*schedule, 2, {true, false, false});
    Tick(*schedule, 6, {true, true, false});
    QCOMPARE(m_fired, QStringList({"start 300@3", "stop@6"}));
  }

  void stopWithoutStartNeverStops() {
    // Without a started countdown the stop step never fires, even though a delay of 0 is due at
    // once.
    qputenv("PALAVERIUM_TEST_STOP_TIMER_AFTER", "0");
    auto schedule = NewSchedule();
    Tick(*schedule, 5, {true, true, false});
    QCOMPARE(m_fired, QStringList{});
  }

  void countdownIsTheHallsOnly() {
    // As a guest, the countdown does not start even with the floor taken.
    SetClientRole(TClientRole::crGuest);
    qputenv("PALAVERIUM_TEST_START_TIMER", "5");
    auto schedule = NewSchedule();
    Tick(*schedule, 3, {true, true, false});
    QCOMPARE(m_fired, QStringList{});
  }

 private:
  static constexpr const char *kVariables[] = {
      "PALAVERIUM_TEST_UNMAP_AFTER", "PALAVERIUM_TEST_START_TIMER", "PALAVERIUM_TEST_STOP_TIMER_AFTER",
      "PALAVERIUM_TEST_TAKE_FLOOR_AFTER", "PALAVERIUM_TEST_QUIT_AFTER"};

  std::unique_ptr<TAutomationSchedule> NewSchedule() {
    // Captures this, so every action shares the test object's record and tick counter.
    auto note = [this](const QString &what) { m_fired << what + "@" + QString::number(m_ticks); };
    return std::make_unique<TAutomationSchedule>(TAutomationSchedule::TActions{
        [=] { note("unmap"); }, [=](int seconds) { note("start " + QString::number(seconds)); },
        [=] { note("stop"); }, [=] { note("take floor"); }, [=] { note("join"); }, [=] { note("quit"); }});
  }
  void Tick(TAutomationSchedule &schedule, int count, TAutomationSchedule::TNow now) {
    for (int i = 0; i < count; ++i) {
      // The counter is raised before the call, so an action fired during the n-th call is noted as
      // @n.
      ++m_ticks;
      schedule.Tick(now);
    }
  }

  QStringList m_fired;
  int m_ticks = 0;
};

QTEST_APPLESS_MAIN(TAutomationScheduleTest)
#include "tst_automationschedule.moc"
