#include "clientmain.h"

#include "browserruntime.h"
#include "log.h"
#include "mainform.h"
#include "pageschemehandler.h"
#include "restart.h"

#include <QApplication>
#include <memory>

int RunClient(TClientRole role, const QString &title, int argc, char **argv) {
  SetClientRole(role);
  // Qt scales for the monitor's resolution by itself. Both of these must precede the
  // application object.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  TPageSchemeHandler::RegisterScheme();
  QApplication app(argc, argv);
  QApplication::setApplicationName(title);

  if (PrepareBrowserRuntime()) {
    auto window = std::make_unique<TMainForm>();
    window->show();
    app.exec();
    WriteLog("SHUTDOWN Application.Run beendet");
    // The window saves the settings when it goes; that happens before the restart starts, so a
    // restarted client reads the last save, and before the browser profile it depends on ends.
    window.reset();
  }
  DestroyBrowserRuntime();
  WriteLog("SHUTDOWN fertig");
  RestartIfRequested();
  return 0;
}
