/*
 * Sets up the process's single Qt WebEngine environment and tells the user when it cannot run.
 * PrepareBrowserRuntime writes the page files from the embedded resources, creates the global
 * TBrowserRuntime and calls Start. Start checks the helper process, exports the Chromium switches,
 * builds the role's profile with the page scheme handler and loads about:blank in a hidden page.
 * That page's loadFinished moves the status from Starting to Ready and emits ready; any failure
 * before that goes through Fail into Error.
 */
#include "browserruntime.h"

#include "clientrole.h"
#include "environment.h"
#include "pagefolder.h"
#include "pageschemehandler.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#ifndef PALAVERIUM_RUNTIME_DOWNLOAD_URL
#error "PALAVERIUM_RUNTIME_DOWNLOAD_URL must be set by the build"
#endif

namespace {

// Off by default; start-up measurements switch it on with QT_LOGGING_RULES.
Q_LOGGING_CATEGORY(lcRuntime, "palaverium.runtime", QtWarningMsg)

TBrowserRuntime *g_runtime = nullptr;

// A non-empty QTWEBENGINEPROCESS_PATH wins; otherwise the helper is looked for in Qt's
// library-executables folder, and Start stops if that file is not executable.
QString HelperProcessPath() {
  const QString configured = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
  if (!configured.isEmpty()) return configured;
  return QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + "/QtWebEngineProcess";
}

void ExportBrowserArguments() {
  // Chromium reads its switches from this variable when the first profile is created.
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  // Adds to switches already set in the environment instead of replacing them; the space keeps
  // them apart, e.g. "--foo" becomes "--foo --autoplay-policy=...".
  if (!flags.isEmpty()) flags += ' ';
  flags += BrowserArguments().toUtf8();
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

bool WritePageFiles() {
  const QString folder = PageFolder();
  bool ok = true;
  for (const char *name : {"call.html", "call.js"}) {
    QFile resource(QString(":/page/") + name);
    // ok stands last so the && never skips a file: each one is still attempted after an earlier
    // failure, and the result is false if any one failed.
    ok = resource.open(QIODevice::ReadOnly) &&
         WriteIfChanged(folder + "/" + name, resource.readAll()) && ok;
  }
  return ok;
}

// Unattended runs (automation mode) must never wait on a dialog.
bool AskUser(const QString &text, QMessageBox::StandardButtons buttons) {
  // With the CODE test variable set, the text only goes to the error log and the answer counts as
  // No, so no package page is opened.
  if (!TestVariable("CODE").isEmpty()) {
    qCritical("%s", qPrintable(text));
    return false;
  }
  return QMessageBox::critical(nullptr, "Palaverium", text, buttons) == QMessageBox::Yes;
}

}  // namespace

QString BrowserArguments() {
  QString args = QStringLiteral("--autoplay-policy=no-user-gesture-required");
  if (TestFlag("FAKE_MEDIA"))
    args += QStringLiteral(" --use-fake-device-for-media-stream --use-fake-ui-for-media-stream");
  return args;
}

QString RuntimePromptText(const QString &reason) {
  return QStringLiteral(
             "Für Palaverium wird die Browser-Komponente Qt WebEngine benötigt (Paket "
             "libqt6webenginecore6 mit libqt6webenginecore6-bin). Sie ist auf diesem System "
             "nicht vollständig installiert.") +
         "\n\n" +
         QStringLiteral(
             "Soll die Paketseite geöffnet werden? Starten Sie Palaverium nach der Installation "
             "erneut.") +
         "\n\n(" + reason + ")";
}

TBrowserRuntime::TBrowserRuntime(QObject *parent) : QObject(parent) {}

TBrowserRuntime::~TBrowserRuntime() {
  // Pages are released before their profile; QPointer makes this do nothing once the warm-up page
  // has already deleted itself after loading.
  delete m_warmUp;
  delete m_profile;  // after every page of it; call views are gone by now
}

bool TBrowserRuntime::Start() {
  const QString helper = HelperProcessPath();
  if (!QFileInfo(helper).isExecutable()) {
    Fail("QtWebEngineProcess nicht gefunden: " + helper);
    return false;
  }
  ExportBrowserArguments();
  const QString profileName = "wv2-" + ClientRoleId(ClientRole());
  m_profile = new QWebEngineProfile(profileName, this);
  m_profile->setPersistentStoragePath(AppDataFolder() + "/" + profileName);
  m_profile->setCachePath(AppDataFolder() + "/" + profileName + "/cache");
  m_profile->installUrlSchemeHandler(PageScheme().toLatin1(), new TPageSchemeHandler(m_profile));

  m_warmUp = new QWebEnginePage(m_profile, this);
  connect(m_warmUp, &QWebEnginePage::loadFinished, this, [this](bool ok) {
    // A late load result after Fail, or a second one after Ready, is ignored.
    if (m_status != TStatus::Starting) return;
    if (!ok) {
      Fail("Die Browser-Komponente konnte keine Seite laden.");
      return;
    }
    m_status = TStatus::Ready;
    qCDebug(lcRuntime) << "runtime ready";
    m_warmUp->deleteLater();
    emit ready();
  });
  // A render process crash before readiness becomes an error; after Ready, Fail ignores it.
  connect(m_warmUp, &QWebEnginePage::renderProcessTerminated, this,
          [this] { Fail("Der Browser-Prozess wurde beendet."); });
  m_warmUp->load(QUrl("about:blank"));
  return true;
}

void TBrowserRuntime::Fail(const QString &message) {
  // Once Ready the status is final; while Starting or Error, each failure replaces the previous
  // message.
  if (m_status == TStatus::Ready) return;
  m_status = TStatus::Error;
  m_error = message;
}

bool PrepareBrowserRuntime() {
  // The page files are carried in a static library; pull them into the executable.
  Q_INIT_RESOURCE(page);
  if (!WritePageFiles()) {
    AskUser("Die Seitendateien konnten nicht geschrieben werden: " + PageFolder(), QMessageBox::Ok);
    return false;
  }
  g_runtime = new TBrowserRuntime();
  // A false result from Start and an Error status set during Start both lead to the prompt, whose
  // reason line is the runtime's last error message.
  if (g_runtime->Start() && g_runtime->Status() != TBrowserRuntime::TStatus::Error) return true;
  if (AskUser(RuntimePromptText(g_runtime->ErrorMessage()), QMessageBox::Yes | QMessageBox::No))
    QDesktopServices::openUrl(QUrl(PALAVERIUM_RUNTIME_DOWNLOAD_URL));
  // After a runtime failure the object stays in g_runtime until DestroyBrowserRuntime deletes it.
  return false;
}

bool RuntimeReady() {
  return g_runtime && g_runtime->Status() == TBrowserRuntime::TStatus::Ready;
}

TBrowserRuntime *BrowserRuntime() { return g_runtime; }

void DestroyBrowserRuntime() {
  delete g_runtime;
  g_runtime = nullptr;
}
