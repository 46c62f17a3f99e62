/*
 * Fixes where the page files live on disk and the private origin the browser loads them from, and
 * writes those files only when their bytes differ.
 */
#include "pagefolder.h"

#include "environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef PALAVERIUM_VIRTUAL_HOST
#error "PALAVERIUM_VIRTUAL_HOST must be set by the build"
#endif

QString PageFolder() { return AppDataFolder() + "/web"; }

QString PageScheme() { return QStringLiteral("palaverium"); }

QString PageOrigin() { return PageScheme() + "://" PALAVERIUM_VIRTUAL_HOST "/"; }

QString PageAddress() { return PageOrigin() + "call.html"; }

bool IsAllowedAddress(const QString &address) {
  return address.startsWith(PageOrigin(), Qt::CaseSensitive) ||
         address == QLatin1String("about:blank");
}

bool WriteIfChanged(const QString &path, const QByteArray &data) {
  QFile existing(path);
  // Comparing sizes first avoids reading a file that cannot match; a missing file fails to open
  // and falls through to the write.
  if (existing.open(QIODevice::ReadOnly) && existing.size() == data.size() &&
      existing.readAll() == data)
    return true;  // untouched, so its time stamps stay
  existing.close();
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return file.write(data) == data.size();
}
