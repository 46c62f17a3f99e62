// The main window of one role (PV_ROLE) with the real Qt WebEngine and a stand-in page that
// reports the commands it receives and posts whatever event the test hands it.
#include "beamerform.h"
#include "browserruntime.h"
#include "callpage.h"
#include "callview.h"
#include "clientrole.h"
#include "mainform.h"
#include "pagefolder.h"
#include "pageschemehandler.h"
#include "settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// The role is fixed at compile time, so each test binary covers one role and the expectations
// below branch on these flags.
constexpr TClientRole kRole = TClientRole::PV_ROLE;
constexpr bool kHall = kRole == TClientRole::crAdmin;
constexpr bool kGuest = kRole == TClientRole::crGuest;
constexpr bool kInterpreter = kRole == TClientRole::crInterpreter;

const char kStubHtml[] =
    "<!DOCTYPE html><html><body style=\"background:#223\"><script src=\"call.js\"></script></body></html>";
// Defines window.PV with the commands the window calls. Each command posts back a JSON event
// naming itself and its argument, so the commands show up in the log as PVEVENT lines; reportStats
// does nothing. inject posts its text unchanged, which lets the test feed the window any page
// event.
const char kStubJs[] = R"JS(
'use strict';
function emit(obj) { window.chrome.webview.postMessage(JSON.stringify(obj)); }
window.PV = {
  start(cfg) { emit({ type: 'started', cfg }); },
  leave() { emit({ type: 'left' }); },
  setMic(on) { emit({ type: 'mic', on }); },
  setCam(on) { emit({ type: 'cam', on }); },
  setMirror(on) { emit({ type: 'mirror', on }); },
  slowDown() { emit({ type: 'slowdown' }); },
  reportStats() {},
  react(kind) { emit({ type: 'react', kind }); },
  inject(text) { window.chrome.webview.postMessage(text); },
};
)JS";

// Truncate makes sure a rerun fully overwrites an older stub.
void WriteFile(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

// Answers the next modal dialog with OK and remembers its title and text.
struct TDialogWatch {
  QString title;
  QString text;
  QTimer timer;
  // Polls every 50 ms because a modal dialog blocks the test code while the timer keeps running in
  // the dialog's event loop. Only a QMessageBox counts; after answering one, the watch stops, so
  // it handles a single dialog.
  TDialogWatch() {
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
        title = box->windowTitle();
        text = box->text();
        box->accept();
        timer.stop();
      }
    });
    timer.start();
  }
};

}  // namespace

class TMainFormTest final : public QObject {
  Q_OBJECT
 private slots:
  // Runs once for the whole binary, because environment, role and browser runtime are
  // process-wide. APPDATA under a temporary folder holds the settings and the log.
  void initTestCase() {
    qputenv("APPDATA", m_appData.path().toUtf8());
    qputenv("PALAVERIUM_TEST_FAKE_MEDIA", "1");
    qputenv("PALAVERIUM_TEST_LOG", "1");
    qputenv("PALAVERIUM_TEST_LOGFILE", LogPath().toUtf8());
    qunsetenv("PALAVERIUM_TEST_CODE");
    SetClientRole(kRole);
    // Without this, closing the window in one test could end the application before the next test.
    QApplication::setQuitOnLastWindowClosed(false);
    // The stub files go into PageFolder() after the runtime is prepared; the wait for readiness
    // allows up to 60 seconds.
    QVERIFY(PrepareBrowserRuntime());
    WriteFile(PageFolder() + "/call.html", kStubHtml);
    WriteFile(PageFolder() + "/call.js", kStubJs);
    QTRY_VERIFY_WITH_TIMEOUT(RuntimeReady(), 60000);
  }

  void init() {
    // Each test starts without saved settings or an old log, so focus, defaults and log checks see
    // only that test's effects.
    QFile::remove(SettingsFileName());
    QFile::remove(LogPath());
  }

  // Destroys the window after each test; every test opens its own.
  void cleanup() { m_window.reset(); }

  void windowSizeAndControlsFollowTheRole() {
    OpenWindow();
    // The hall window and its join box are taller than those of the other roles.
    QCOMPARE(m_window->size(), QSize(1100, kHall ? 850 : 700));
    QCOMPARE(m_window->windowTitle(), "Palaverium – " + ClientRoleLabel(kRole));
    QCOMPARE(Find<QWidget>("joinBox")->size(), QSize(380, kHall ? 480 : 420));
    QCOMPARE(Find<QPushButton>("joinButton")->text(),
             QString(kHall ? "Meet eröffnen / beitreten" : "Beitreten"));
    QCOMPARE(Find<QLineEdit>("nameField")->placeholderText(),
             QString(kHall ? "so sehen die anderen den Saal" : "so sehen dich die anderen"));
    QCOMPARE(Find<QLineEdit>("codeField")->placeholderText(), QString("für alle im Meet derselbe"));
    // The access code is shown in clear text, not masked.
    QCOMPARE(Find<QLineEdit>("codeField")->echoMode(), QLineEdit::Normal);
    QVERIFY(HasLabel(ClientRoleLabel(kRole) + "-Client"));
    QVERIFY(HasLabel(kHall ? "Veranstaltungsname" : "Dein Pseudonym"));
    QCOMPARE(Find<QPushButton>("closeButton")->text(), QString("Schließen"));
    QCOMPARE(HasChild<QComboBox>("hallLanguageChooser"), kHall);
    QCOMPARE(HasLabel("Ein neuer Zugangscode eröffnet ein neues Meet."), kHall);
    QVERIFY(Find<QWidget>("joinPanel")->isVisible());
    QVERIFY(!Find<QWidget>("meetingPanel")->isVisible());
    QCOMPARE(Find<QLabel>("messageLine")->text(), QString());

    // Meeting panel, hidden until a meeting starts.
    QCOMPARE(Find<QPushButton>("micButton")->text(), QString());
    QCOMPARE(Find<QPushButton>("camButton")->text(), QString());
    QCOMPARE(Find<QCheckBox>("mirrorBox")->text(), QString("Video spiegeln"));
    QCOMPARE(Find<QPushButton>("leaveButton")->text(), QString("Verlassen"));
    QCOMPARE(HasChild<QPushButton>("slowDownButton"), kInterpreter);
    if (kInterpreter) {
      QCOMPARE(Find<QPushButton>("slowDownButton")->text(), QString("Zu schnell!"));
      QVERIFY(Find<QPushButton>("slowDownButton")->font().bold());
    }
    QCOMPARE(HasChild<QPushButton>("handButton"), kGuest);
    // The three reaction buttons share one object name, so they are told apart by their
    // reactionIndex property; list order is expected to match that index.
    const auto reactions = m_window->findChildren<QPushButton *>("reactionButton");
    QCOMPARE(reactions.size(), kGuest ? 3 : 0);
    if (kGuest) {
      QCOMPARE(Find<QPushButton>("handButton")->text(), QString("✋ Wortmeldung"));
      QCOMPARE(Find<QPushButton>("handButton")->width(), 230);
      const QStringList captions = {QString(QChar(0x2764)), QString::fromUtf8("👍"), QString(QChar(0x270A))};
      const QStringList hints = {"Herz", "Daumen hoch", "Faust"};
      for (int i = 0; i < 3; ++i) {
        QCOMPARE(reactions[i]->text(), captions[i]);
        QCOMPARE(reactions[i]->toolTip(), hints[i] + " - erscheint auf dem Präsentationsbildschirm im Saal");
        QCOMPARE(reactions[i]->property("reactionIndex").toInt(), i);
        QCOMPARE(reactions[i]->width(), 64);
      }
    }
    QCOMPARE(Find<QWidget>("sideColumn")->width(), 300);
    QVERIFY(HasChild<QListWidget>("participantList"));
    QCOMPARE(HasChild<QScrollArea>("devicePanel"), !kInterpreter);
    if (!kInterpreter) {
      auto *panel = Find<QScrollArea>("devicePanel");
      QCOMPARE(panel->height(), kHall ? 680 : 330);
      QCOMPARE(panel->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
      QCOMPARE(panel->frameShape(), QFrame::NoFrame);
    }
    // These choosers exist only in the hall window.
    const QStringList hallOnly = {"hallSpeakerChooser", "interpreterDeviceChooser", "interpreterHallChooser",
                                  "interpreterOutputChooser", "floorChooser", "monitorChooser"};
    for (const QString &name : hallOnly) QCOMPARE(HasChild<QComboBox>(name), kHall);
    QCOMPARE(HasChild<QComboBox>("micChooser"), !kInterpreter);
    QCOMPARE(HasChild<QComboBox>("camChooser"), !kInterpreter);
    QCOMPARE(HasChild<QComboBox>("speakerChooser"), kGuest);
    QCOMPARE(HasChild<QComboBox>("selfPositionChooser"), kGuest);
    QCOMPARE(HasLabel(kHall ? "Saalkonfiguration" : "Deine Geräte"), !kInterpreter);
    if (kHall) {
      QCOMPARE(Find<QLineEdit>("speakingTimeEntry")->text(), QString("5:00"));
      QCOMPARE(Find<QPushButton>("timerButton")->text(), QString("Start"));
      QVERIFY(!Find<QPushButton>("timerButton")->isEnabled());
      QVERIFY(!Find<QCheckBox>("presentationBox")->isChecked());
      QCOMPARE(Find<QCheckBox>("presentationBox")->text(), QString("Beamer-Fenster anzeigen"));
      // Xvfb has one monitor, the primary one.
      QScreen *screen = QGuiApplication::primaryScreen();
      // Each monitor entry shows its number, its pixel size and a marker for the primary screen.
      QCOMPARE(Find<QComboBox>("monitorChooser")->itemText(0),
               QString("Bildschirm 1 (%1×%2) – Hauptbildschirm").arg(screen->size().width()).arg(screen->size().height()));
      QCOMPARE(Find<QComboBox>("monitorChooser")->currentIndex(), 0);
    }
    SaveScreenshot("join-panel");
  }

  // Stored values that are not in a chooser's table fall back to the first entry: the language xx
  // to Deutsch, the position middle to rechts unten.
  void savedChoicesOutsideTheirTablesSelectTheFirstItem() {
    if (kInterpreter) QSKIP("the interpreter has neither chooser");
    TClientSettings saved;
    saved.hallLanguage = "xx";
    saved.selfPosition = "middle";
    saved.speakingTime = 5;
    // Without a path, this writes the role's file under the APPDATA set in initTestCase, which is
    // the file the window reads.
    SaveSettings(saved);
    OpenWindow();
    if (kHall) {
      auto *languages = Find<QComboBox>("hallLanguageChooser");
      QCOMPARE(languages->count(), 6);
      QCOMPARE(languages->itemText(5), QString("Spanisch"));
      QCOMPARE(languages->currentText(), QString("Deutsch"));
      // A stored speaking time below the minimum is corrected at once.
      QCOMPARE(Find<QLineEdit>("speakingTimeEntry")->text(), QString("0:10"));
      // The corrected time is also written back to the settings file.
      QCOMPARE(LoadSettings().speakingTime, 10);
    } else {
      auto *positions = Find<QComboBox>("selfPositionChooser");
      QCOMPARE(positions->count(), 6);
      QCOMPARE(positions->currentText(), QString("rechts unten"));
    }
  }

  void focusGoesToTheCodeFieldOnlyWithASavedName() {
    OpenWindow();
    // Without a saved pseudonym the name field gets the focus; with one, the code field gets it.
    QCOMPARE(m_window->focusWidget(), Find<QLineEdit>("nameField"));
    m_window.reset();
    TClientSettings saved;
    saved.pseudonym = "Jan";
    saved.hallLanguage = "fr";
    SaveSettings(saved);
    OpenWindow();
    QCOMPARE(Find<QLineEdit>("nameField")->text(), QString("Jan"));
    QCOMPARE(m_window->focusWidget(), Find<QLineEdit>("codeField"));
    if (kHall) QCOMPARE(Find<QComboBox>("hallLanguageChooser")->currentText(), QString("Französisch"));
  }

  void joinRefusesBadEntriesWithAMessage() {
    OpenWindow();
    const QString nameMessage = kHall ? "Bitte einen Veranstaltungsnamen mit 1-40 Zeichen eingeben."
                                      : "Bitte ein Pseudonym mit 1-40 Zeichen eingeben.";
    auto *name = Find<QLineEdit>("nameField");
    auto *code = Find<QLineEdit>("codeField");
    name->setText("   ");
    code->setText("abcdef");
    // Return in the name field, a click on the join button and Enter in the code field all submit
    // the form.
    QTest::keyClick(name, Qt::Key_Return);
    QCOMPARE(Message(), nameMessage);
    name->setText(QString(41, 'a'));
    Find<QPushButton>("joinButton")->click();
    QCOMPARE(Message(), nameMessage);
    name->setText(QString(40, 'a'));
    code->setText(" abcde ");
    QTest::keyClick(code, Qt::Key_Enter);
    QCOMPARE(Message(), QString("Der Zugangscode hat mindestens 6 Zeichen."));
    QVERIFY(Find<QWidget>("joinPanel")->isVisible());
    // A refused join leaves the field text untouched, blanks included, and saves nothing.
    QCOMPARE(code->text(), QString(" abcde "));
    QVERIFY(!QFile::exists(SettingsFileName()));
  }

  void meetingStartsWithTheButtonsOnAndTogglesTheMicrophone() {
    OpenWindow();
    // Blanks around the name and the code are trimmed before the start command, as the logged cfg
    // with "Jan" and "abcdef" shows.
    Join(" Jan ", " abcdef ");
    QCOMPARE(Status(), QString("Verbinde ..."));
    QVERIFY(Find<QWidget>("meetingPanel")->isVisible());
    QVERIFY(!Find<QWidget>("joinPanel")->isVisible());
    QCOMPARE(Find<QPushButton>("micButton")->text(), QString("Mikrofon: an"));
    QCOMPARE(Find<QPushButton>("camButton")->text(), QString("Kamera: an"));
    // The page answers asynchronously, so the log is polled; 20 seconds allows for the first page
    // load.
    QTRY_VERIFY_WITH_TIMEOUT(LogText().contains("PVEVENT {\"type\":\"started\""), 20000);
    QVERIFY2(LogText().contains(QString("\"code\":\"abcdef\",\"displayName\":\"Jan\",\"role\":\"%1\"")
                                    .arg(ClientRoleId(kRole))),
             qPrintable(LogText()));
    QCOMPARE(LoadSettings().pseudonym, QString("Jan"));

    auto *mic = Find<QPushButton>("micButton");
    mic->click();
    QCOMPARE(mic->text(), QString("Mikrofon: aus"));
    mic->click();
    QCOMPARE(mic->text(), QString("Mikrofon: an"));
    Find<QPushButton>("camButton")->click();
    QCOMPARE(Find<QPushButton>("camButton")->text(), QString("Kamera: aus"));
    QTRY_VERIFY_WITH_TIMEOUT(LogText().contains("{\"type\":\"cam\",\"on\":false}"), 5000);
    const QString log = LogText();
    // The two microphone commands must reach the page in click order, with off logged before on.
    const int off = log.indexOf("{\"type\":\"mic\",\"on\":false}");
    const int on = log.indexOf("{\"type\":\"mic\",\"on\":true}");
    QVERIFY2(off > 0 && on > off, qPrintable(log));

    Find<QCheckBox>("mirrorBox")->click();
    QTRY_VERIFY_WITH_TIMEOUT(LogText().contains("{\"type\":\"mirror\",\"on\":true}"), 5000);
    // The mirror choice is saved as soon as the box is clicked.
    QVERIFY(LoadSettings().mirror);
    SaveScreenshot("meeting-panel");
  }

  void pageEventsReachTheWindowThroughTheBridge() {
    OpenWindow();
    Join("Jan", "abcdef");
    QTRY_VERIFY_WITH_TIMEOUT(LogText().contains("PVEVENT {\"type\":\"started\""), 20000);
    // Sent through the stub's inject command, so the event comes back over postMessage like a real
    // page event.
    Inject(R"({"type":"joined","created":true,"hallLanguage":"en"})");
    QTRY_COMPARE_WITH_TIMEOUT(Status(), QString("Meet eröffnet"), 5000);
    if (kHall) QCOMPARE(Find<QLabel>("hallLanguageLabel")->text(), QString("Sprache des Saals: Englisch"));
    Inject(R"({"type":"floor","self":false,"name":"Ute"})");
    QTRY_COMPARE_WITH_TIMEOUT(Status(), QString("Ute hat das Wort"), 5000);
    Inject(R"({"type":"warning","message":"Keine Kamera verfügbar - nur Audio."})");
    QTRY_COMPARE_WITH_TIMEOUT(Message(), QString("Keine Kamera verfügbar - nur Audio."), 5000);
    // Later checks wait only for the last event's message and then check the earlier events'
    // effects at once, relying on events being handled in the order sent.
    Inject(R"({"type":"inputs","microphone":"Fake Mic"})");
    Inject(R"({"type":"routing","active":false})");
    Inject(R"({"type":"roster","floor":"g1","participants":[]})");
    Inject(R"({"type":"floor-timer","running":true})");
    Inject(R"({"type":"slow-down","name":"Mira"})");
    QTRY_COMPARE_WITH_TIMEOUT(Message(), QString("Mira (Übersetzer): bitte langsamer sprechen"), 5000);
    if (!kInterpreter) QCOMPARE(Find<QLabel>("inputsLabel")->text(), QString("Aktiv: Fake Mic / –"));
    if (kHall) {
      QCOMPARE(Find<QLabel>("routingLabel")->text(), QString("Kein Übersetzer live"));
      QCOMPARE(Find<QPushButton>("timerButton")->text(), QString("Stopp"));
      QVERIFY(Find<QPushButton>("timerButton")->isEnabled());
    }
    if (kGuest) {
      Inject(R"({"type":"hand","raised":true})");
      QTRY_COMPARE_WITH_TIMEOUT(Find<QPushButton>("handButton")->text(), QString("Wortmeldung zurückziehen"), 5000);
      Inject(R"({"type":"floor","self":true,"name":"Jan"})");
      QTRY_COMPARE_WITH_TIMEOUT(Find<QPushButton>("handButton")->text(), QString("🎤 Wort zurückgeben"), 5000);
      QVERIFY(Find<QPushButton>("handButton")->font().bold());
      QVERIFY(!Find<QWidget>("reactionBar")->isVisible());
      QCOMPARE(Status(), QString("Du hast das Wort - du bist im Saal zu hören"));
    }

    // An error ends the meeting, reports in the message line and in a dialog.
    TDialogWatch dialog;
    // The watch was created first, so it is already polling when the error opens its modal dialog.
    Inject(R"({"type":"error","message":"Zu diesem Zugangscode läuft kein Meet."})");
    QTRY_COMPARE_WITH_TIMEOUT(dialog.text, QString("Zu diesem Zugangscode läuft kein Meet."), 5000);
    QCOMPARE(dialog.title, QString("Palaverium"));
    QCOMPARE(Message(), QString("Zu diesem Zugangscode läuft kein Meet."));
    QVERIFY(Find<QWidget>("joinPanel")->isVisible());
    // After the error, the window is back on the join panel with the code field focused, ready for
    // another code.
    QCOMPARE(m_window->focusWidget(), Find<QLineEdit>("codeField"));
    if (kHall) QVERIFY(!Find<QPushButton>("timerButton")->isEnabled());
    if (kGuest) {
      QCOMPARE(Find<QPushButton>("handButton")->text(), QString("✋ Wortmeldung"));
      QVERIFY(!Find<QPushButton>("handButton")->font().bold());
    }
  }

  void leavingReturnsToTheJoinPanelWithTheCodeFocused() {
    OpenWindow();
    Join("Jan", "abcdef");
    QTRY_VERIFY_WITH_TIMEOUT(LogText().contains("PVEVENT {\"type\":\"started\""), 20000);
    Find<QPushButton>("leaveButton")->click();
    QVERIFY(Find<QWidget>("joinPanel")->isVisible());
    QCOMPARE(Find<QLineEdit>("nameField")->text(), QString("Jan"));
    QCOMPARE(Find<QLineEdit>("codeField")->text(), QString("abcdef"));
    QCOMPARE(m_window->focusWidget(), Find<QLineEdit>("codeField"));
    // Leaving also unloads the call page by navigating the call view to about:blank.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->CallView()->Page()->url().toString(), QString("about:blank"), 5000);
  }

  void presentationWindowWaitsForTheJoinAndGoesWithTheMeeting() {
    if (!kHall) QSKIP("only the hall has a presentation screen");
    OpenWindow();
    Join("Saal Nord", "abcdef");
    QTRY_VERIFY_WITH_TIMEOUT(LogText().contains("PVEVENT {\"type\":\"started\""), 20000);
    Find<QCheckBox>("presentationBox")->click();
    // Ticking the box before the joined event does not open the beamer window yet.
    QVERIFY(!m_window->BeamerForm());
    Inject(R"({"type":"joined","created":true,"hallLanguage":"de"})");
    QTRY_VERIFY_WITH_TIMEOUT(m_window->BeamerForm() && m_window->BeamerForm()->isVisible(), 5000);
    TBeamerForm *beamer = m_window->BeamerForm();
    QCOMPARE(beamer->windowTitle(), QString("Palaverium – Beamer"));
    QVERIFY(beamer->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(beamer->windowState() & Qt::WindowFullScreen);
    QTRY_COMPARE_WITH_TIMEOUT(beamer->geometry(), QGuiApplication::primaryScreen()->geometry(), 5000);
    // The beamer runs its own page, whose lines carry a BEAMER prefix; it joins as display named
    // Beamer with mirroring off.
    QTRY_VERIFY_WITH_TIMEOUT(LogText().contains("BEAMER PVEVENT {\"type\":\"started\""), 20000);
    QVERIFY2(LogText().contains("\"displayName\":\"Beamer\",\"role\":\"display\",\"mirror\":false}"),
             qPrintable(LogText()));
    // The user cannot close it while its page runs.
    beamer->close();
    // Expected result: the close attempt is refused and the window stays visible.
    QVERIFY(beamer->isVisible());

    Find<QPushButton>("leaveButton")->click();
    QVERIFY(!beamer->isVisible());

    // Closing waits for both browsers.
    QFile::remove(LogPath());
    Find<QPushButton>("closeButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isVisible(), 5000);
    // The extra wait lets the exact comparison also catch any lines written after the window
    // hides, such as a repeated handshake.
    QTest::qWait(300);
    // One refused query, then a CloseBrowser and browser closed pair for each of the two browsers,
    // then one accepted query.
    QCOMPARE(LogLines(), QStringList({"SHUTDOWN closequery canclose=False", "SHUTDOWN CloseBrowser created=True",
                                      "SHUTDOWN browser closed", "SHUTDOWN CloseBrowser created=True",
                                      "SHUTDOWN browser closed", "SHUTDOWN closequery canclose=True"}));
  }

  void closingFromTheJoinPanelLogsTheHandshakeOnce() {
    OpenWindow();
    Find<QPushButton>("closeButton")->click();
    QVERIFY(m_window->isVisible());  // the first request is refused
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isVisible(), 5000);
    QTest::qWait(300);
    // Before any join no browser was created, shown as created=False, yet the handshake still runs
    // exactly once.
    QCOMPARE(LogLines(), QStringList({"SHUTDOWN closequery canclose=False", "SHUTDOWN CloseBrowser created=False",
                                      "SHUTDOWN browser closed", "SHUTDOWN closequery canclose=True"}));
  }

 private:
  void OpenWindow() {
    m_window = std::make_unique<TMainForm>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
  }
  void Join(const QString &name, const QString &code) {
    Find<QLineEdit>("nameField")->setText(name);
    Find<QLineEdit>("codeField")->setText(code);
    Find<QPushButton>("joinButton")->click();
  }
  // Calls the stub's inject, which posts the text back as if the page had sent it.
  void Inject(const char *event) { m_window->CallView()->CallPage("inject", QString::fromUtf8(event)); }

  template <class T>
  T *Find(const QString &name) const {
    T *child = m_window->findChild<T *>(name);
    // qFatal ends the whole run, so a missing control stops every later test too; HasChild is the
    // check for controls that may be absent.
    if (!child) qFatal("no control %s", qPrintable(name));
    return child;
  }
  template <class T>
  bool HasChild(const QString &name) const { return m_window->findChild<T *>(name) != nullptr; }
  bool HasLabel(const QString &text) const {
    for (const QLabel *label : m_window->findChildren<QLabel *>())
      if (label->text() == text) return true;
    return false;
  }
  QString Message() const { return Find<QLabel>("messageLine")->text(); }
  QString Status() const { return Find<QLabel>("statusLine")->text(); }

  QString LogPath() const { return m_appData.filePath("log"); }
  QString LogText() const {
    QFile file(LogPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
  QStringList LogLines() const {
    QStringList lines = LogText().split("\r\n", Qt::SkipEmptyParts);
    // Page events are dropped and empty parts from the CR LF line ends are skipped, leaving only
    // the SHUTDOWN lines.
    lines.removeIf([](const QString &line) { return line.contains("PVEVENT"); });
    return lines;
  }

  // For looking at the layout; not compared with anything.
  void SaveScreenshot(const QString &what) {
    // Waits so the page and the layout can paint before the grab.
    QTest::qWait(500);
    QDir().mkpath(PALAVERIUM_ARTIFACTS_DIR);
    const QPixmap shot = m_window->grab();
    // Files are named by role id and tag, for example admin-join-panel.png.
    shot.save(QString(PALAVERIUM_ARTIFACTS_DIR "/%1-%2.png").arg(ClientRoleId(kRole), what));
  }

  QTemporaryDir m_appData;
  std::unique_ptr<TMainForm> m_window;
};

int main(int argc, char **argv) {
  // Qt WebEngine needs shared OpenGL contexts, and this attribute must be set before the
  // application object exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // The page scheme is registered before QApplication is constructed.
  TPageSchemeHandler::RegisterScheme();
  // A full QApplication instead of QTEST_APPLESS_MAIN, because these tests use real widgets and
  // the browser.
  QApplication app(argc, argv);
  TMainFormTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_mainform.moc"
