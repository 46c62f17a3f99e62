/*
 * Resolves the client's environment: the per-user data folder, test switches read from
 * PALAVERIUM_TEST_ variables, and the server origin, which falls back to a host fixed at build
 * time.
 */
#include "environment.h"

#include <QDir>
#include <QtGlobal>

#ifndef PALAVERIUM_DEFAULT_SERVER_HOST
#error "PALAVERIUM_DEFAULT_SERVER_HOST must be set by the build"
#endif

QString AppDataFolder() {
  QString base = qEnvironmentVariable("APPDATA");
  if (base.isEmpty()) {
    base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty()) base = QDir::homePath() + "/.local/share";
  }
  // APPDATA given with or without a trailing '/' yields the same folder.
  if (!base.endsWith('/')) base += '/';
  const QString folder = base + "Palaverium";
  QDir().mkpath(folder);  // a failure shows up at the first write into the folder
  return folder;
}

QString TestVariable(const QString &name) {
  // Environment names are case-sensitive here; every caller uses the upper-case suffix.
  return qEnvironmentVariable(("PALAVERIUM_TEST_" + name.toUpper()).toLocal8Bit().constData());
}

bool TestFlag(const QString &name) { return TestVariable(name) == QLatin1String("1"); }

int TestSeconds(const QString &name, int defaultSeconds) {
  bool ok = false;
  // Anything toInt rejects, such as "" or "5s", gives the default. "0" and negative numbers come
  // back as they are.
  const int value = TestVariable(name).toInt(&ok);
  return ok ? value : defaultSeconds;
}

QString ServerAddress() {
  const QString server = TestVariable("SERVER");
  if (!server.isEmpty()) return server;
  return QStringLiteral("https://" PALAVERIUM_DEFAULT_SERVER_HOST ":8543");
}

QString ClientOs() { return QStringLiteral("linux"); }
