#include "log.h"

#include "environment.h"

#include <QFile>

#include <cstdio>
#include <mutex>

namespace {
std::mutex g_logLock;
}

void WriteLog(const QString &text) {
  if (TestVariable("LOG") != QLatin1String("1")) return;
  std::lock_guard<std::mutex> lock(g_logLock);
  const QString path = TestVariable("LOGFILE");
  // The windowed client has no console: without a log file nothing is written.
  if (path.isEmpty()) return;
  // Opened per line so another process may read, move or truncate the file in between.
  FILE *file = std::fopen(QFile::encodeName(path).constData(), "ab");
  if (!file) return;  // a broken log must never disturb the caller (browser events among them)
  const QByteArray line = text.toUtf8() + "\r\n";
  std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), file);
  std::fclose(file);
}

QString LogBool(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }
