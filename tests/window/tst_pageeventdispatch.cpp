/*
 * Tests the dispatch that turns page events into calls on the window: each event, a type name plus
 * a JSON payload, is passed to TPageEventDispatch together with a shared TMeetingState and a sink
 * that records every call. The tests then compare either the recorded call sequence or the
 * resulting state fields. init resets the state to "in meeting" and clears the record before every
 * test function and every data row, so rows never see each other's effects. Each test sets the
 * client role globally before building its dispatcher, and it unsets or sets the automation
 * environment variables only for its own scope.
 */
#include "clientrole.h"
#include "pageeventdispatch.h"
#include "../unit/testenv.h"

#include <QTest>

// Required so TClientRole can serve as a QTest data column.
Q_DECLARE_METATYPE(TClientRole)

namespace {

// Writes down what the dispatch asks of the window, one line per call.
class TRecordingSink final : public TPageEventSink {
 public:
  // Each sink call appends one line tagged with its kind, so a row's expected list fixes both
  // which calls happen and in what order.
  QStringList calls;

  void ShowMessage(const QString &text) override { calls << "message: " + text; }
  void ShowErrorDialog(const QString &text) override { calls << "dialog: " + text; }
  void SetStatusLine(const QString &text) override { calls << "status: " + text; }
  void SetInputsLabel(const QString &text) override { calls << "inputs: " + text; }
  void SetRoutingLabel(const QString &text) override { calls << "routing: " + text; }
  void SetHallLanguageLabel(const QString &text) override { calls << "hall language: " + text; }
  // Fixed device names that the routing text shows, as in "Kabine + Extra" below.
  QString InterpreterOutputDeviceText() const override { return "Kabine"; }
  QString InterpreterHallDeviceText() const override { return "Extra"; }
  void ApplyDevices(const nlohmann::json &) override { calls << "devices"; }
  // The roster and statistics calls record only the list size, so the rows check counts, not
  // content.
  void ApplyRoster(const nlohmann::json &list) override { calls << QString("roster %1").arg(list.size()); }
  void ApplyStatistics(const nlohmann::json &list) override { calls << QString("stats %1").arg(list.size()); }
  void RefreshTimerButton() override { calls << "timer button"; }
  void RefreshHandButton() override { calls << "hand button"; }
  void RaiseHand() override { calls << "raise hand"; }
  void ShowPresentationIfTicked() override { calls << "presentation"; }
  void QueueTargetLanguageStep() override { calls << "target language"; }
  void QueueOfferUpdate() override { calls << "offer update"; }
  void MeetingEnded() override { calls << "meeting ended"; }
};

}  // namespace

class TPageEventDispatchTest final : public QObject {
  Q_OBJECT
 private slots:
  // Runs before each data row as well, so every row starts in a meeting but not yet joined.
  void init() {
    m_state = TMeetingState{};
    m_state.inMeeting = true;
    m_sink.calls.clear();
  }

  // Each row: the role, events as "type {json}" (sent in order), the calls they cause.
  void eventsDriveTheWindow_data() {
    QTest::addColumn<TClientRole>("role");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("calls");
    const auto guest = TClientRole::crGuest;
    const auto hall = TClientRole::crAdmin;
    const auto interpreter = TClientRole::crInterpreter;

    // The volume fraction is shown as a whole percent: 0.2 gives 20 %.
    QTest::newRow("listening 0.2") << guest << QStringList{R"(listening {"interpreter":"Mira","speakerVolume":0.2})"}
        << QStringList{"message: Du hörst: Übersetzer Mira · Redner leise (20 %)"};
    // Halves round to even: 0.125 is 12.5 and gives 12, while 0.375 is 37.5 and gives 38.
    QTest::newRow("listening half to even") << guest
        << QStringList{R"(listening {"interpreter":"Mira","speakerVolume":0.125})", R"(listening {"interpreter":"Mira","speakerVolume":0.375})"}
        << QStringList{"message: Du hörst: Übersetzer Mira · Redner leise (12 %)",
                       "message: Du hörst: Übersetzer Mira · Redner leise (38 %)"};
    QTest::newRow("listening without interpreter") << guest << QStringList{R"(listening {"interpreter":"","speakerVolume":1})"}
        << QStringList{"message: Du hörst: Redner (kein Übersetzer live)"};
    // A volume given as a string counts as 0 %, and "%2" in the name appears literally instead of
    // being replaced by a later argument.
    QTest::newRow("listening with mistyped volume") << guest << QStringList{R"(listening {"interpreter":"%2","speakerVolume":"0.2"})"}
        << QStringList{"message: Du hörst: Übersetzer %2 · Redner leise (0 %)"};

    // The active outputs are named with the sink's device texts and joined by " + "; a non-empty
    // error replaces the whole text, and an inactive routing gives a fixed line.
    QTest::newRow("routing to both outputs") << hall
        << QStringList{R"(routing {"active":true,"peerName":"Mira","interpreterOutputActive":true,"interpreterHallActive":true,"error":""})"}
        << QStringList{"routing: Live: Mira → Kabine + Extra"};
    QTest::newRow("routing to the hall speaker only") << hall
        << QStringList{R"(routing {"active":true,"peerName":"Mira","interpreterHallActive":true})"}
        << QStringList{"routing: Live: Mira → Extra"};
    QTest::newRow("routing error wins") << hall
        << QStringList{R"(routing {"active":true,"peerName":"Mira","interpreterOutputActive":true,"error":"Kabine fehlt"})"}
        << QStringList{"routing: Kabine fehlt"};
    QTest::newRow("routing inactive") << hall << QStringList{R"(routing {"active":false,"peerName":"Mira"})"}
        << QStringList{"routing: Kein Übersetzer live"};
    // Only the hall role gets routing text; a guest gets no call at all.
    QTest::newRow("routing outside the hall") << guest << QStringList{R"(routing {"active":true})"} << QStringList{};

    // A missing second input is shown as a dash.
    QTest::newRow("inputs with defaults") << hall << QStringList{R"(inputs {"microphone":"USB Mic"})"}
        << QStringList{"inputs: Aktiv: USB Mic / –"};
    QTest::newRow("interpreter ignores inputs") << interpreter << QStringList{R"(inputs {"microphone":"x"})"} << QStringList{};

    // Before "joined" a floor event only refreshes the hand button; the status line changes only
    // after the join.
    QTest::newRow("floor before join keeps the status") << guest << QStringList{R"(floor {"self":false,"name":""})"}
        << QStringList{"hand button"};
    QTest::newRow("floor after join") << guest
        << QStringList{R"(joined {"created":false})", R"(floor {"self":false,"name":""})", R"(floor {"self":false,"name":"Ute"})"}
        << QStringList{"status: Im Meet", "hand button", "status: Im Meet", "hand button", "status: Ute hat das Wort"};
    QTest::newRow("own floor") << guest << QStringList{R"(floor {"self":true,"name":"Jan"})"}
        << QStringList{"hand button", "status: Du hast das Wort - du bist im Saal zu hören"};

    QTest::newRow("hall opens the meet") << hall << QStringList{R"(joined {"created":true,"hallLanguage":"de"})"}
        << QStringList{"hall language: Sprache des Saals: Deutsch", "status: Meet eröffnet", "presentation"};
    QTest::newRow("interpreter joins") << interpreter << QStringList{R"(joined {"created":false,"hallLanguage":"de"})"}
        << QStringList{"target language", "status: Im Meet"};

    QTest::newRow("other participant's language") << interpreter
        << QStringList{R"(joined {"hallLanguage":"de"})", R"(language {"self":false,"language":"en"})",
                       R"(language {"self":true,"language":"en"})"}
        << QStringList{"target language", "status: Im Meet", "message: Saal: Deutsch  →  du übersetzt nach Englisch"};

    QTest::newRow("roster with and without participants") << hall
        << QStringList{R"(roster {"participants":[{},{}],"floor":"p1"})", R"(roster {"participants":"none"})"}
        << QStringList{"timer button", "roster 2", "timer button"};
    // A stats event without peers makes no call.
    QTest::newRow("stats") << hall << QStringList{R"(stats {"peers":[1,2,3]})", R"(stats {})"} << QStringList{"stats 3"};

    QTest::newRow("messages") << interpreter
        << QStringList{R"(live {"live":true})", R"(live {})", "slow-down-sent {}", R"(slow-down {"name":"Mira"})",
                       R"(warning {"message":"Keine Kamera"})"}
        << QStringList{"message: Du bist live: Der Saal hat dich auf den Übersetzer-Ausgang geschaltet.",
                       "message: Du bist nicht mehr live.", "message: „Zu schnell“ wurde an Saal und Gäste gemeldet.",
                       "message: Mira (Übersetzer): bitte langsamer sprechen", "message: Keine Kamera"};

    QTest::newRow("error shows the dialog") << guest << QStringList{R"(error {"message":"Kein Meet"})"}
        << QStringList{"meeting ended", "message: Kein Meet", "message: Kein Meet", "dialog: Kein Meet"};
    QTest::newRow("error without text") << guest << QStringList{R"(error {"message":5})"}
        << QStringList{"meeting ended", "message: Unbekannter Fehler", "message: Unbekannter Fehler",
                       "dialog: Unbekannter Fehler"};
    QTest::newRow("update-required then error offers the update") << guest
        << QStringList{R"(update-required {"url":"/u.zip","hash":"ab","size":12})", R"(error {"message":"Alt"})"}
        << QStringList{"meeting ended", "message: Alt", "offer update"};
    // A second close adds nothing, yet an error after a close still reports in full.
    QTest::newRow("closed twice") << guest << QStringList{"closed {}", "closed {}"} << QStringList{"meeting ended"};
    QTest::newRow("error after closed still reports") << guest << QStringList{"closed {}", R"(error {"message":"Weg"})"}
        << QStringList{"meeting ended", "message: Weg", "message: Weg", "dialog: Weg"};

    // Unknown types, the wrongly capitalised "Joined" and an empty type are all ignored.
    QTest::newRow("events outside the table") << hall
        << QStringList{R"(participants {"count":2})", "layout {}", R"(reaction {"kind":"heart"})", "Joined {}", " {}"}
        << QStringList{};
  }
  void eventsDriveTheWindow() {
    QFETCH(TClientRole, role);
    QFETCH(QStringList, events);
    QFETCH(QStringList, calls);
    SetClientRole(role);
    // Both automation variables are cleared so dialogs and the hand behave as for a person at the
    // window.
    TScopedUnset code("PALAVERIUM_TEST_CODE");
    TScopedUnset raise("PALAVERIUM_TEST_RAISE_HAND");
    TPageEventDispatch dispatch(m_state, m_sink);
    for (const QString &event : events) {
      // The type is the text before the first space and the JSON is everything after it; for " {}"
      // the type is empty.
      const int space = event.indexOf(' ');
      dispatch.Dispatch(event.left(space), nlohmann::json::parse(event.mid(space + 1).toStdString()));
    }
    QCOMPARE(m_sink.calls, calls);
  }

  void stateFollowsTheEvents() {
    SetClientRole(TClientRole::crGuest);
    TPageEventDispatch dispatch(m_state, m_sink);
    dispatch.Dispatch("roster", {{"interpreterOutput", "i1"}, {"floor", "g2"}});
    QCOMPARE(m_state.liveInterpreterId, QString("i1"));
    QCOMPARE(m_state.floorHolderId, QString("g2"));
    dispatch.Dispatch("hand", {{"raised", true}});
    QVERIFY(m_state.ownHand);
    // Taking the floor clears the own raised hand without any hand event.
    dispatch.Dispatch("floor", {{"self", true}});  // no hand event follows
    QVERIFY(m_state.ownFloor);
    QVERIFY(!m_state.ownHand);
    dispatch.Dispatch("floor-timer", {{"running", true}});
    QVERIFY(m_state.timerRunning);
    dispatch.Dispatch("joined", {{"hallLanguage", "fr"}});
    QVERIFY(m_state.joined);
    QCOMPARE(m_state.hallLanguage, QString("fr"));
    // A size beyond the 32-bit range, 5000000000, must be stored without truncation.
    dispatch.Dispatch("update-required", {{"url", "/p.zip"}, {"hash", "cd"}, {"size", 5000000000LL}});
    QCOMPARE(m_state.pendingUpdate.size, 5000000000LL);

    // Ending the meeting resets the meeting flags and the floor holder.
    dispatch.EndMeeting();
    QVERIFY(!m_state.inMeeting);
    QVERIFY(!m_state.joined);
    QVERIFY(!m_state.ownFloor);
    QVERIFY(!m_state.timerRunning);
    QVERIFY(m_state.floorHolderId.isEmpty());
    // Left for the next meeting start to set.
    QCOMPARE(m_state.liveInterpreterId, QString("i1"));
    QCOMPARE(m_state.pendingUpdate.url, QString("/p.zip"));
  }

  void automationShowsNoDialogAndRaisesTheHand() {
    SetClientRole(TClientRole::crGuest);
    // With a code and the raise-hand flag set, joining raises the hand before the status, and an
    // error shows no dialog.
    TScopedEnv code("PALAVERIUM_TEST_CODE", "abcdef");
    TScopedEnv raise("PALAVERIUM_TEST_RAISE_HAND", "1");
    TPageEventDispatch dispatch(m_state, m_sink);
    dispatch.Dispatch("joined", {{"created", false}});
    dispatch.Dispatch("error", {{"message", "Weg"}});
    QCOMPARE(m_sink.calls, QStringList({"raise hand", "status: Im Meet", "meeting ended", "message: Weg",
                                        "message: Weg"}));
  }

 private:
  TMeetingState m_state;
  TRecordingSink m_sink;
};

// No QApplication is created; the dispatch only talks to the recording sink.
QTEST_APPLESS_MAIN(TPageEventDispatchTest)
#include "tst_pageeventdispatch.moc"
