// One side of the end-to-end meeting in meeting.test.js: the hall's or a guest's real window
// with the real page, the reference server and fake media. The two processes meet through
// files in PV_E2E_SYNC_DIR; the server address comes in PALAVERIUM_TEST_SERVER.
#include "beamerform.h"
#include "browserruntime.h"
#include "clientrole.h"
#include "mainform.h"
#include "pageschemehandler.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

namespace {

// The role is fixed when the test is built, so one build runs the hall side and another the guest
// side; main picks the test class from this constant.
constexpr TClientRole kRole = TClientRole::PV_ROLE;
// Bound for each wait on the server; waits for the other process's marker file allow three times
// as long, since that process runs its own earlier steps first.
constexpr int kMeetTimeoutMs = 60000;

// Path of a marker in the directory both processes share; only whether the file exists is ever
// checked, never its content.
QString SyncFile(const char *name) { return qEnvironmentVariable("PV_E2E_SYNC_DIR") + "/" + name; }
// Opening for writing creates an empty file, and QFile closes it when it goes out of scope, after
// which the other side's QFile::exists sees it.
void Signal(const char *name) {
  QFile file(SyncFile(name));
  file.open(QIODevice::WriteOnly);
}

// A missing or unreadable log gives an empty string, so the QTRY waits that search it simply keep
// polling.
QString LogText() {
  QFile file(qEnvironmentVariable("PALAVERIUM_TEST_LOGFILE"));
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
QStringList ShutdownLines() {
  // The log is split on CRLF line ends; every line not starting with SHUTDOWN is dropped, leaving
  // the close handshake in logged order.
  QStringList lines = LogText().split("\r\n", Qt::SkipEmptyParts);
  lines.removeIf([](const QString &line) { return !line.startsWith("SHUTDOWN"); });
  return lines;
}

}  // namespace

// Shared by both sides: the window and its controls.
class TMeetingSide : public QObject {
  Q_OBJECT
 protected:
  void OpenWindow() {
    // Hiding the main window must not quit the application, because the close tests watch the
    // window disappear and then still read the log.
    QApplication::setQuitOnLastWindowClosed(false);
    QVERIFY(PrepareBrowserRuntime());
    // The runtime is prepared first and then polled for up to a minute; the form is only created
    // once it is ready.
    QTRY_VERIFY_WITH_TIMEOUT(RuntimeReady(), 60000);
    m_window = std::make_unique<TMainForm>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
  }
  // Fields are set directly, with no keystrokes; the caller then starts the join by button or
  // Return.
  void Type(const QString &name, const QString &code) {
    Find<QLineEdit>("nameField")->setText(name);
    Find<QLineEdit>("codeField")->setText(code);
  }
  // Leaving must keep the typed name and code and put the focus back on the code field, ready for
  // another join.
  void LeaveToTheJoinPanel(const QString &name, const QString &code) {
    Find<QPushButton>("leaveButton")->click();
    QVERIFY(Find<QWidget>("joinPanel")->isVisible());
    QVERIFY(!Find<QWidget>("meetingPanel")->isVisible());
    QCOMPARE(Find<QLineEdit>("nameField")->text(), name);
    QCOMPARE(Find<QLineEdit>("codeField")->text(), code);
    QCOMPARE(m_window->focusWidget(), Find<QLineEdit>("codeField"));
  }
  void CloseWindow(const QStringList &expected) {
    // The log is deleted first so ShutdownLines sees only what this close writes; the 300 ms pause
    // after hiding lets the last lines reach the file before the exact, ordered comparison.
    QFile::remove(qEnvironmentVariable("PALAVERIUM_TEST_LOGFILE"));
    Find<QPushButton>("closeButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isVisible(), 10000);
    QTest::qWait(300);
    QCOMPARE(ShutdownLines(), expected);
  }
  // Taken a few seconds in, once the pictures have had time to arrive; only for looking at.
  void SaveScreenshot(const QString &what) {
    QTest::qWait(4000);
    QDir().mkpath(PALAVERIUM_ARTIFACTS_DIR);
    m_window->grab()
        .save(QString(PALAVERIUM_ARTIFACTS_DIR "/%1-%2.png").arg(ClientRoleId(kRole), what));
  }

  // A missing control ends the whole process through qFatal rather than handing the test a null
  // pointer.
  template <class T>
  T *Find(const QString &name) const {
    T *child = m_window->findChild<T *>(name);
    if (!child) qFatal("no control %s", qPrintable(name));
    return child;
  }
  QString Message() const { return Find<QLabel>("messageLine")->text(); }
  QString Status() const { return Find<QLabel>("statusLine")->text(); }

  const QString m_code = qEnvironmentVariable("PV_E2E_CODE");
  std::unique_ptr<TMainForm> m_window;
};

class THallSide final : public TMeetingSide {
  Q_OBJECT
 private slots:
  // The slots run once each in declaration order, so each one starts from the window state the
  // previous one left.
  void initTestCase() { OpenWindow(); }

  void hallOpensTheMeetAndThePresentationScreen() {
    Type("Saal Nord", m_code);
    // The presentation box is ticked before joining; right after the join click no beamer form
    // exists yet, and it must appear full screen once the meeting is opened.
    Find<QCheckBox>("presentationBox")->click();
    Find<QPushButton>("joinButton")->click();
    QCOMPARE(Status(), QString("Verbinde ..."));
    QVERIFY(!m_window->BeamerForm());
    // The floor event that follows the join at once turns "Meet eröffnet" into "Im Meet".
    QTRY_VERIFY_WITH_TIMEOUT(Status() == "Meet eröffnet" || Status() == "Im Meet", kMeetTimeoutMs);
    // The join event must report created:true, meaning this side opened the meeting rather than
    // entering an existing one.
    QVERIFY(LogText().contains(QRegularExpression("PVEVENT \\{\"type\":\"joined\",\"roomId\":\"\\w+\",\"created\":true")));
    QCOMPARE(Find<QLabel>("hallLanguageLabel")->text(), QString("Sprache des Saals: Deutsch"));
    QVERIFY(m_window->BeamerForm() && m_window->BeamerForm()->isVisible());
    QVERIFY(m_window->BeamerForm()->windowState() & Qt::WindowFullScreen);
    // The beamer window logs its own join with the BEAMER prefix; only after that is hall-joined
    // written, which the guest waits for before joining.
    QTRY_VERIFY_WITH_TIMEOUT(LogText().contains("BEAMER PVEVENT {\"type\":\"joined\""), kMeetTimeoutMs);
    Signal("hall-joined");
  }

  void hallSeesTheGuestUntilItLeaves() {
    QTRY_VERIFY_WITH_TIMEOUT(LogText().contains("\"name\":\"Jan\",\"group\":\"guest\""), kMeetTimeoutMs);
    SaveScreenshot("meeting-live");
    // The hall stays in the meeting until the guest has left and written guest-done, so the
    // guest's leave happens while the meeting is still open.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(SyncFile("guest-done")), 3 * kMeetTimeoutMs);
  }

  void leavingTakesThePresentationScreenAlong() {
    // The beamer pointer is taken before leaving so its hiding can be checked afterwards.
    TBeamerForm *beamer = m_window->BeamerForm();
    LeaveToTheJoinPanel("Saal Nord", m_code);
    QVERIFY(!beamer->isVisible());
  }

  void closingWaitsForBothBrowsers() {
    // The hall closes two browsers, main window and beamer, so two CloseBrowser/closed pairs sit
    // between the refused and the granted close query.
    CloseWindow({"SHUTDOWN closequery canclose=False", "SHUTDOWN CloseBrowser created=True",
                 "SHUTDOWN browser closed", "SHUTDOWN CloseBrowser created=True", "SHUTDOWN browser closed",
                 "SHUTDOWN closequery canclose=True"});
  }
};

class TGuestSide final : public TMeetingSide {
  Q_OBJECT
 private slots:
  void initTestCase() { OpenWindow(); }

  void serverRefusalIsReportedInLineAndDialog() {
    QString title;
    QString text;
    // The modal message box would block the test; a timer polling every 100 ms records its title
    // and text and accepts it.
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
      if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
        title = box->windowTitle();
        text = box->text();
        box->accept();
      }
    });
    watch.start(100);
    Type("Jan", "kein-meet");
    QTest::keyClick(Find<QLineEdit>("codeField"), Qt::Key_Return);
    QCOMPARE(Status(), QString("Verbinde ..."));
    const QString refusal = "Zu diesem Zugangscode läuft kein Meet. Der Saal eröffnet das Meet.";
    // The QTRY wait spins the event loop, which lets the timer fire while the dialog is open.
    QTRY_COMPARE_WITH_TIMEOUT(text, refusal, kMeetTimeoutMs);
    QCOMPARE(title, QString("Palaverium"));
    QCOMPARE(Message(), refusal);
    QVERIFY(Find<QWidget>("joinPanel")->isVisible());
    QCOMPARE(m_window->focusWidget(), Find<QLineEdit>("codeField"));
  }

  void guestJoinsTheHall() {
    // The guest waits for the hall's marker because, as the previous slot shows, the server
    // refuses a code with no open meeting.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(SyncFile("hall-joined")), 3 * kMeetTimeoutMs);
    Type("Jan", m_code);
    QTest::keyClick(Find<QLineEdit>("codeField"), Qt::Key_Return);
    QCOMPARE(Status(), QString("Verbinde ..."));
    // Starting the new join must clear the refusal message left by the previous slot.
    QCOMPARE(Message(), QString());
    QCOMPARE(Find<QPushButton>("micButton")->text(), QString("Mikrofon: an"));
    QTRY_COMPARE_WITH_TIMEOUT(Status(), QString("Im Meet"), kMeetTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(LogText().contains("\"name\":\"Saal Nord\",\"group\":\"admin\""), kMeetTimeoutMs);
    SaveScreenshot("meeting-live");
  }

  void leavingReturnsToTheJoinPanel() {
    LeaveToTheJoinPanel("Jan", m_code);
    // Written only after leaving, releasing the hall to leave and close.
    Signal("guest-done");
  }

  void closingLogsTheHandshake() {
    // The guest has a single browser, so only one CloseBrowser/closed pair is expected.
    CloseWindow({"SHUTDOWN closequery canclose=False", "SHUTDOWN CloseBrowser created=True",
                 "SHUTDOWN browser closed", "SHUTDOWN closequery canclose=True"});
  }
};

int main(int argc, char **argv) {
  SetClientRole(kRole);
  // The role, the application attribute and the page scheme are all set up before the QApplication
  // is constructed.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  TPageSchemeHandler::RegisterScheme();
  QApplication app(argc, argv);
  if (kRole == TClientRole::crAdmin) {
    THallSide hall;
    return QTest::qExec(&hall, argc, argv);
  }
  TGuestSide guest;
  return QTest::qExec(&guest, argc, argv);
}

#include "tst_meetingwindow.moc"
