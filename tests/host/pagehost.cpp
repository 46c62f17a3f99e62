// palaverium-pagehost: one call view with the meeting page in the client's own engine, driven
// over stdin/stdout so that node tests can use it like a page in Chromium.
//
//   palaverium-pagehost --role admin|guest|interpreter [--size WIDTHxHEIGHT]
//
// stdin, one command per line:
//   start <json>          the call view's start (loads the page, then PV.start(<json>);); only
//                         after "ready"
//   run <script>          runs the script text in the page (e.g. "if (window.PV) PV.setMic(false);")
//   call <name> <json>    the call view's "call page" with the text argument given as a JSON string
//   eval <id> <expr>      evaluates the expression; answers "result <id> {"value": ...}" or
//                         "result <id> {"error": "..."}". Promises are not awaited: store an
//                         async result in a global and poll it.
//   quit                  (or the end of stdin) closes the browser and ends the program
// A script or expression may also be given as a JSON string (a text spanning lines must be).
// stdout, one line each:
//   ready                 the browser runtime runs
//   loaded <true|false>   a load of the page finished; after "loaded true" the start
//                         configuration has been handed over, so later commands follow it
//   event <json>          a page event exactly as the page posted it, in order
//   result <id> <json>    the answer to eval
//   closed                the last line
// Problems go to stderr. The profile lies under APPDATA; without one, a temporary folder is
// used so the user's own profile is never touched.
#include "browserruntime.h"
#include "callpage.h"
#include "callview.h"
#include "clientrole.h"
#include "pagebridge.h"
#include "pageschemehandler.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

void WriteLine(const QString &line) {
  const QByteArray bytes = line.toUtf8() + '\n';
  std::fwrite(bytes.constData(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

void Complain(const QString &text) {
  std::fprintf(stderr, "palaverium-pagehost: %s\n", qPrintable(text));
  std::fflush(stderr);
}

std::optional<TClientRole> RoleFromId(const QString &id) {
  for (TClientRole role : {TClientRole::crGuest, TClientRole::crInterpreter, TClientRole::crAdmin})
    if (ClientRoleId(role) == id) return role;
  return std::nullopt;
}

// JSON of the expression's value, or of the error it raised, as one text.
QString EvalScript(const QString &expression) {
  return QStringLiteral(
             "(function () { try { const v = (%1\n);"
             " if (v && typeof v.then === 'function') return JSON.stringify({ error: "
             "'the result is a promise; store it in a global and poll' });"
             " return JSON.stringify({ value: v === undefined ? null : v }); }"
             " catch (e) { return JSON.stringify({ error: String(e && e.stack || e) }); } })()")
      .arg(expression);
}

// A script as given: a JSON string is decoded, any other text taken as it stands.
QString ScriptText(const QString &payload) {
  if (!payload.startsWith('"')) return payload;
  const auto text = nlohmann::json::parse(payload.toStdString(), nullptr, false);
  return text.is_string() ? QString::fromStdString(text.get<std::string>()) : payload;
}

// Reads stdin line by line on the GUI thread and runs each command.
class TPageHost final : public QObject {
 public:
  explicit TPageHost(const QSize &size) {
    m_view.resize(size);
    m_view.setWindowTitle(QStringLiteral("palaverium-pagehost"));
    m_view.show();
    m_view.SetPageEventHandler([this](TCallView *, const QString &, const nlohmann::json &) {
      m_dispatched = true;
    });
    m_stdin = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_stdin, &QSocketNotifier::activated, this, &TPageHost::ReadInput);
  }

  void Quit(int code = 0) {
    if (m_quitting) return;
    m_quitting = true;
    m_stdin->setEnabled(false);
    m_view.CloseBrowser();
    QTimer::singleShot(0, qApp, [code] { QCoreApplication::exit(code); });
  }

 private:
  void ReadInput() {
    char chunk[65536];
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n <= 0) {
      Quit();
      return;
    }
    m_input.append(chunk, n);
    for (qsizetype end; !m_quitting && (end = m_input.indexOf('\n')) >= 0;) {
      const QString line = QString::fromUtf8(m_input.left(end));
      m_input.remove(0, end + 1);
      Execute(line);
    }
  }

  void Execute(const QString &line) {
    const QString verb = line.section(' ', 0, 0);
    const QString rest = line.section(' ', 1);
    if (verb == "start") {
      m_view.Start(rest);
      Hook();
    } else if (verb == "run") {
      if (RequirePage(line)) m_view.Page()->runJavaScript(ScriptText(rest));
    } else if (verb == "call") {
      const auto argument = nlohmann::json::parse(rest.section(' ', 1).toStdString(), nullptr, false);
      if (!argument.is_string())
        Complain("call needs a JSON string argument: " + line);
      else
        m_view.CallPage(rest.section(' ', 0, 0), QString::fromStdString(argument.get<std::string>()));
    } else if (verb == "eval") {
      Evaluate(rest.section(' ', 0, 0), ScriptText(rest.section(' ', 1)));
    } else if (verb == "quit") {
      Quit();
    } else if (!line.trimmed().isEmpty()) {
      Complain("unknown command: " + line);
    }
  }

  bool RequirePage(const QString &line) {
    if (m_view.Page()) return true;
    Complain("no page before start: " + line);
    return false;
  }

  void Evaluate(const QString &id, const QString &expression) {
    if (!m_view.Page()) {
      WriteLine("result " + id + " {\"error\":\"no page before start\"}");
      return;
    }
    m_view.Page()->runJavaScript(EvalScript(expression), [id](const QVariant &result) {
      const QString text = result.toString();
      WriteLine("result " + id + " " +
                (text.isEmpty() ? QStringLiteral("{\"error\":\"no result from the page\"}") : text));
    });
  }

  // The call view hands out parsed events; the page's own text comes from the bridge, whose
  // signal reaches this object right after the call view's handler (connection order). The
  // same order puts "loaded" after the call view's delivery of the start configuration.
  void Hook() {
    if (m_hooked) return;
    if (!m_view.Page()) {
      Complain("start before ready: the page does not exist yet");
      return;
    }
    auto *bridge = m_view.Page()->findChild<TPageBridge *>();
    if (!bridge) {
      Complain("the page has no bridge; no events");
      return;
    }
    m_hooked = true;
    connect(m_view.Page(), &QWebEnginePage::loadFinished, this,
            [](bool ok) { WriteLine(ok ? "loaded true" : "loaded false"); });
    connect(bridge, &TPageBridge::messageReceived, this, [this](QString text) {
      if (!m_dispatched) return;
      m_dispatched = false;
      // A line per event: whitespace outside strings is all a JSON text may break on.
      text.replace('\r', ' ').replace('\n', ' ');
      WriteLine("event " + text);
    });
  }

  TCallView m_view;
  QSocketNotifier *m_stdin = nullptr;
  QByteArray m_input;
  bool m_dispatched = false;
  bool m_hooked = false;
  bool m_quitting = false;
};

QSize ParseSize(const QString &text) {
  const QStringList parts = text.split('x');
  if (parts.size() == 2 && parts[0].toInt() > 0 && parts[1].toInt() > 0)
    return {parts[0].toInt(), parts[1].toInt()};
  return {};
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  TPageSchemeHandler::RegisterScheme();
  QApplication app(argc, argv);

  std::optional<TClientRole> role;
  QSize size(960, 540);
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == "--role")
      role = RoleFromId(args[i + 1]);
    else if (args[i] == "--size")
      size = ParseSize(args[i + 1]);
    else
      size = {};  // any unknown option fails below
  }
  if (!role || size.isEmpty() || args.size() % 2 == 0) {
    Complain("usage: palaverium-pagehost --role admin|guest|interpreter [--size WIDTHxHEIGHT]");
    return 2;
  }

  std::unique_ptr<QTemporaryDir> ownAppData;
  if (qEnvironmentVariableIsEmpty("APPDATA")) {
    ownAppData = std::make_unique<QTemporaryDir>();
    qputenv("APPDATA", ownAppData->path().toUtf8());
  }
  // Unattended: a failing runtime must report on stderr, not wait on a dialog.
  if (qEnvironmentVariableIsEmpty("PALAVERIUM_TEST_CODE")) qputenv("PALAVERIUM_TEST_CODE", "pagehost");

  SetClientRole(*role);
  int code = 1;
  if (PrepareBrowserRuntime()) {
    auto host = std::make_unique<TPageHost>(size);
    QObject::connect(BrowserRuntime(), &TBrowserRuntime::ready, [] { WriteLine("ready"); });
    // The runtime reports a failed start only by its status.
    QTimer failureCheck;
    QObject::connect(&failureCheck, &QTimer::timeout, [&] {
      if (BrowserRuntime()->Status() == TBrowserRuntime::TStatus::Starting) return;
      failureCheck.stop();
      if (BrowserRuntime()->Status() == TBrowserRuntime::TStatus::Error) {
        Complain(BrowserRuntime()->ErrorMessage());
        host->Quit(1);
      }
    });
    failureCheck.start(200);
    code = app.exec();
    host.reset();  // the page goes before the profile
  }
  DestroyBrowserRuntime();
  WriteLine("closed");
  return code;
}
