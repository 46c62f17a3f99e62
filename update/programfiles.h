#pragma once

#include <QString>
#include <QStringList>

// Folder of the running executable, with a trailing "/".
QString ProgramFolder();
// Names relative to the program folder that make up an installation: the executable's name.
QStringList ProgramFileList();
QString StagingFolder();
QString PackageFile();
QString BackupName(const QString &path);
// folder + name, with "/" as separator.
QString ProgramFilePath(const QString &folder, const QString &name);

// Removes the executable backups and the staging folder an earlier update left behind.
void CleanUpLeftovers(const QString &folder = ProgramFolder(),
                      const QStringList &files = ProgramFileList());
