// Loads about:blank in a fresh profile and reports when it has loaded.
#include <QApplication>
#include <QTextStream>
#include <QWebEnginePage>
#include <QWebEngineProfile>

int main(int argc, char **argv) {
  // Must be set before the QApplication exists, as Qt WebEngine requires.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  const QString storage = qEnvironmentVariable("BENCH_PROFILE_DIR");
  QWebEngineProfile profile(QStringLiteral("bench"));
  // Without BENCH_PROFILE_DIR, the named profile keeps Qt's default storage path.
  if (!storage.isEmpty()) profile.setPersistentStoragePath(storage);
  QWebEnginePage page(&profile);
  // Exits with 0 once the page has loaded and 1 if loading failed, so the process's run time
  // covers the engine's start-up.
  QObject::connect(&page, &QWebEnginePage::loadFinished, &app, [&](bool ok) {
    QTextStream(stderr) << (ok ? "runtime ready" : "load failed") << Qt::endl;
    app.exit(ok ? 0 : 1);
  });
  page.load(QUrl(QStringLiteral("about:blank")));
  return app.exec();
}
