#include "browserruntime.h"
#include "callpage.h"
#include "callview.h"
#include "clientrole.h"
#include "pagefolder.h"
#include "pageschemehandler.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Stands in for the meeting page: answers commands with events through the real host channel.
const char kTestPageHtml[] = "<!DOCTYPE html><html><body><script src=\"call.js\"></script></body></html>";
// Each PV method posts one object whose type names the method. The raw method is the exception: it
// posts its argument text unchanged, so malformed messages can be fed to the host. popup reports
// after 300 ms whether window.open gave a live window.
const char kTestPageJs[] = R"JS(
'use strict';
function emit(obj) { window.chrome.webview.postMessage(JSON.stringify(obj)); }
window.PV = {
  start(cfg) { emit({ type: 'started', cfg }); },
  echo(arg) { emit({ type: 'echo', arg }); },
  raw(text) { window.chrome.webview.postMessage(text); },
  setMic(on) { emit({ type: 'mic', on }); },
  async media() {
    try {
      const s = await navigator.mediaDevices.getUserMedia({ audio: true, video: true });
      emit({ type: 'media', ok: true, tracks: s.getTracks().length });
    } catch (e) { emit({ type: 'media', ok: false, error: e.name }); }
  },
  async notify() { emit({ type: 'notify', permission: await Notification.requestPermission() }); },
  popup() {
    const w = window.open('about:blank');
    setTimeout(() => emit({ type: 'popup', opened: w !== null && !w.closed }), 300);
  },
  go(url) { location.href = url; },
};
)JS";

// One delivered event: the type passed to the handler and its parsed data.
struct TEvent {
  QString type;
  nlohmann::json data;
};

}  // namespace

class TCallViewTest final : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    qputenv("APPDATA", m_appData.path().toUtf8());
    qputenv("PALAVERIUM_TEST_FAKE_MEDIA", "1");
    qputenv("PALAVERIUM_TEST_LOG", "1");
    qputenv("PALAVERIUM_TEST_LOGFILE", m_appData.filePath("log").toUtf8());
    SetClientRole(TClientRole::crAdmin);
    QVERIFY(PrepareBrowserRuntime());
    WriteIfChanged(PageFolder() + "/call.html", kTestPageHtml);
    WriteIfChanged(PageFolder() + "/call.js", kTestPageJs);
  }

  // Two starts are made before the runtime is ready and before the view is created. Only the later
  // configuration (n 2) reaches the page, and it arrives once: the extra second of waiting would
  // reveal a late duplicate. The profile folder name follows the admin role set in initTestCase.
  void startBeforeRuntimeReadyRetriesAndDeliversOnlyTheLastStartOnce() {
    QVERIFY(!RuntimeReady());
    auto view = NewView();
    view->Start("{\"n\":1}");
    view->Start("{\"n\":2}");
    QVERIFY(!view->IsCreated());
    // The long timeout covers the runtime's own start-up, which this first test is the one to wait
    // for.
    QTRY_COMPARE_WITH_TIMEOUT(Types(), QStringList{"started"}, 30000);
    QVERIFY(m_events[0].data["cfg"]["n"] == 2);
    QTest::qWait(1000);
    QCOMPARE(Types(), QStringList{"started"});
    QVERIFY(QFile::exists(m_appData.filePath("Palaverium/wv2-admin")));

    // A start on a running page loads it anew and delivers again.
    m_events.clear();
    // Restarting a page that is already loaded must produce a fresh "started" event carrying the
    // new configuration.
    view->Start("{\"n\":3}");
    QTRY_COMPARE_WITH_TIMEOUT(Types(), QStringList{"started"}, 15000);
    QVERIFY(m_events[0].data["cfg"]["n"] == 3);
  }

  // A Clear issued right after Start must suppress the pending delivery, and a later command must
  // reach nothing. The view stays created but is left on about:blank.
  void clearPreventsDeliveryAndCommandsAfterwardDoNothing() {
    auto view = NewView();
    view->Start("{\"n\":1}");
    view->Clear();
    view->CallPage("echo", "lost");
    QTest::qWait(2000);
    QCOMPARE(Types(), QStringList{});
    QVERIFY(view->IsCreated());
    QCOMPARE(view->Page()->url().toString(), QString("about:blank"));
  }

  // Commands are dropped, not queued, both before the view is created and while the page loads.
  // Only the echo sent after "started" arrives.
  void commandBeforeCreationOrLoadIsLost() {
    auto view = NewView();
    view->CallPage("echo", "before creation");
    view->Start("{}");
    view->CallPage("echo", "while loading");
    QTRY_COMPARE_WITH_TIMEOUT(Types(), QStringList{"started"}, 15000);
    view->CallPage("echo", "loaded");
    QTRY_COMPARE_WITH_TIMEOUT(Types(), QStringList({"started", "echo"}), 5000);
    QVERIFY(m_events[1].data["arg"] == "loaded");
  }

  // The text mixes quotes, a backslash, a line break, a template literal, a closing script tag and
  // non-ASCII characters, and it must arrive unchanged. The mic event must follow the echo, which
  // proves that order is kept.
  void argumentsReachThePageUnchanged() {
    auto view = StartedView();
    const QString weird = QString::fromUtf8("dev\"ice\\id\nzwei ' `${x}` </script> Ü");
    view->CallPage("echo", weird);
    view->SetMic(false);
    QTRY_COMPARE_WITH_TIMEOUT(Types(), QStringList({"echo", "mic"}), 5000);
    QCOMPARE(QString::fromStdString(m_events[0].data["arg"].get<std::string>()), weird);
    QVERIFY(m_events[1].data["on"] == false);
  }

  // Five of the six texts lack a string type. Only two of those reach the handler, each with an
  // empty type, and the rest are dropped. The final echo marks the point where every earlier text
  // has been handled. Every text, delivered or not, must appear in the log after the tag and
  // PVEVENT, ending in CRLF.
  void messagesBecomeTypedEventsAndOthersAreDropped() {
    auto view = StartedView();
    view->SetLogTag("BEAMER ");
    const QStringList texts = {"[1,2]", "not json", "{\"type\":5}", "{\"x\":1}",
                               "{\"type\":\"joined\",\"roomId\":\"r\"}", "\"just a string\""};
    for (const QString &text : texts) view->CallPage("raw", text);
    view->CallPage("echo", "end");
    QTRY_COMPARE_WITH_TIMEOUT(Types(), QStringList({"", "", "joined", "echo"}), 5000);
    QVERIFY(m_events[2].data["roomId"] == "r");
    const QString log = LogText();
    for (const QString &text : texts)
      QVERIFY2(log.contains("BEAMER PVEVENT " + text + "\r\n"), qPrintable(text));
  }

  // A cross-origin address, the page host in upper case, a file: address and a data: address must
  // all leave the page where it was. A popup must be refused. Only about:blank may replace the
  // page.
  void navigationLeavesOnlyForAboutBlank() {
    auto view = StartedView();
    for (const char *url : {"https://example.org/", "https://PALAVERIUM.LOCAL/call.html",
                            "file:///etc/hostname", "data:text/html,hi"}) {
      view->CallPage("go", url);
      QTest::qWait(500);
      QCOMPARE(view->Page()->url().toString(), PageAddress());
    }
    view->CallPage("popup", "");
    QTRY_COMPARE_WITH_TIMEOUT(Types(), QStringList{"popup"}, 5000);
    QVERIFY(m_events[0].data["opened"] == false);
    view->CallPage("go", "about:blank");
    QTRY_COMPARE_WITH_TIMEOUT(view->Page()->url().toString(), QString("about:blank"), 5000);
  }

  // Fake devices let getUserMedia succeed, while notifications are denied. The two events may
  // arrive in either order, so each is checked by its type.
  void cameraAndMicrophoneAllowedOtherPermissionsDenied() {
    auto view = StartedView();
    view->CallPage("media", "");
    view->CallPage("notify", "");
    QTRY_COMPARE_WITH_TIMEOUT(m_events.size(), 2, 15000);
    for (const TEvent &e : m_events) {
      if (e.type == "media") QVERIFY2(e.data["ok"] == true, e.data.dump().c_str());
      if (e.type == "notify") QVERIFY(e.data["permission"] == "denied");
    }
  }

  // The log is removed first, so its content is exactly what this test produces. A view that was
  // never created notifies on every CloseBrowser, and after that Start no longer creates it.
  // Closing a running view also drops later commands.
  void closeBrowserLogsAndNotifiesEveryTime() {
    QFile::remove(m_appData.filePath("log"));
    int notified = 0;
    auto fresh = NewView();
    fresh->SetBrowserClosedHandler([&](TCallView *) { ++notified; });
    fresh->CloseBrowser();
    QCOMPARE(notified, 1);
    QVERIFY(fresh->IsClosed());
    fresh->CloseBrowser();
    QCOMPARE(notified, 2);
    fresh->Start("{}");
    QTest::qWait(500);
    QVERIFY(!fresh->IsCreated());

    auto running = StartedView();
    running->CloseBrowser();
    running->CallPage("echo", "after close");
    QTest::qWait(500);
    QCOMPARE(Types(), QStringList{});
    QCOMPARE(LogText(), QString("SHUTDOWN CloseBrowser created=False\r\n"
                                "SHUTDOWN CloseBrowser created=False\r\n"
                                "PVEVENT {\"type\":\"started\",\"cfg\":{}}\r\n"
                                "SHUTDOWN CloseBrowser created=True\r\n"));
  }

 private:
  // Clears m_events, so each view's events start from empty.
  std::unique_ptr<TCallView> NewView() {
    m_events.clear();
    auto view = std::make_unique<TCallView>();
    view->resize(320, 240);
    view->show();
    view->SetPageEventHandler([this](TCallView *, const QString &type, const nlohmann::json &data) {
      m_events.push_back({type, data});
    });
    return view;
  }
  // Waits up to 15 s for the first event ("started") and then clears it, so that tests see only
  // their own events. On a timeout the view is returned as it is, and the caller's own checks then
  // fail.
  std::unique_ptr<TCallView> StartedView() {
    auto view = NewView();
    view->Start("{}");
    if (!QTest::qWaitFor([this] { return !m_events.empty(); }, 15000)) return view;
    m_events.clear();
    return view;
  }
  QStringList Types() const {
    QStringList types;
    for (const TEvent &e : m_events) types << e.type;
    return types;
  }
  // Gives an empty text when the log file does not exist.
  QString LogText() const {
    QFile file(m_appData.filePath("log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }

  QTemporaryDir m_appData;
  std::vector<TEvent> m_events;
};

// The OpenGL sharing attribute and the scheme registration are both set before QApplication is
// constructed, which Qt WebEngine requires for that attribute.
int main(int argc, char **argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  TPageSchemeHandler::RegisterScheme();
  QApplication app(argc, argv);
  TCallViewTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_callview.moc"
