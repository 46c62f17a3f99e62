#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>

class TFingerprintError final : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One "<sha256 hex> <name>\n" line per file, names sorted by byte order.
// Throws TFingerprintError when a listed file is missing or unreadable.
QByteArray FingerprintManifest(const QString &folder, const QStringList &files);
// Lowercase hex SHA-256 of the manifest.
QString ComputeFingerprint(const QString &folder, const QStringList &files);
