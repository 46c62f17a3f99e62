/*
 * A process-wide flag remembers a restart request. RestartIfRequested then launches the same
 * executable detached, with the current arguments minus the program name, in the current
 * directory.
 */
#include "restart.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

namespace {
bool g_restartRequested = false;
}

void RequestRestart() { g_restartRequested = true; }

void RestartIfRequested() {
  if (!g_restartRequested) return;
  QProcess::startDetached(QCoreApplication::applicationFilePath(),
                          QCoreApplication::arguments().mid(1), QDir::currentPath());
}
