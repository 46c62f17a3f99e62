/*
 * Builds a text manifest of the SHA-256 of each listed program file, then hashes that manifest
 * again. The one fingerprint therefore changes when any listed file's content or name changes.
 * Names are sorted first, so the order of the list does not matter.
 */
#include "fingerprint.h"

#include "programfiles.h"

#include <QCryptographicHash>
#include <QFile>
#include <algorithm>

namespace {
QByteArray Sha256Hex(const QByteArray &data) {
  return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}
}  // namespace

QByteArray FingerprintManifest(const QString &folder, const QStringList &files) {
  std::vector<QByteArray> names;
  for (const QString &name : files) names.push_back(name.toUtf8());
  std::sort(names.begin(), names.end());  // byte order, no locale
  QByteArray manifest;
  for (const QByteArray &name : names) {
    const QString path = ProgramFilePath(folder, QString::fromUtf8(name));
    QFile file(path);
    // One unreadable file aborts the whole fingerprint, and no partial manifest is returned.
    if (!file.open(QIODevice::ReadOnly))
      throw TFingerprintError(("Datei fehlt: " + path).toStdString());
    // For example, a file "app" gives the line "<64 hex digits> app\n".
    manifest += Sha256Hex(file.readAll()) + ' ' + name + '\n';
  }
  return manifest;
}

QString ComputeFingerprint(const QString &folder, const QStringList &files) {
  return QString::fromLatin1(Sha256Hex(FingerprintManifest(folder, files)));
}
