/*
 * Derives the paths the update code works with from the running executable's folder. These are the
 * folder itself, the file list, the staging folder, the downloaded package and the ".old" backup
 * of a file.
 */
#include "programfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

QString ProgramFolder() {
  QString folder = QCoreApplication::applicationDirPath();
  if (!folder.endsWith('/')) folder += '/';
  return folder;
}

QStringList ProgramFileList() {
  return {QFileInfo(QCoreApplication::applicationFilePath()).fileName()};
}

QString StagingFolder() { return ProgramFolder() + "update-neu"; }

QString PackageFile() { return ProgramFolder() + "update-download.zip"; }

QString BackupName(const QString &path) { return path + ".old"; }

QString ProgramFilePath(const QString &folder, const QString &name) {
  QString path = folder;
  if (!path.isEmpty() && !path.endsWith('/')) path += '/';
  // Backslashes in the name become "/", so folder "/opt/p" and name "lib\a.so" give
  // "/opt/p/lib/a.so". An empty folder leaves the name alone.
  return path + QString(name).replace('\\', '/');
}

void CleanUpLeftovers(const QString &folder, const QStringList &files) {
  for (const QString &name : files) QFile::remove(BackupName(ProgramFilePath(folder, name)));
  // Same folder name as StagingFolder, but placed under the given folder.
  QDir(ProgramFilePath(folder, "update-neu")).removeRecursively();
}
