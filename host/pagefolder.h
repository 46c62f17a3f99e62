#pragma once

#include <QString>

// Where the page lives on disk and under which private origin the browser sees it.
QString PageFolder();
QString PageScheme();
QString PageOrigin();   // scheme + "://" + virtual host + "/"
QString PageAddress();  // origin + "call.html"
// Begins with the page origin (case-sensitive) or is exactly "about:blank".
bool IsAllowedAddress(const QString &address);

// Writes data to path unless the file already holds exactly these bytes.
// Returns false when the file could not be written.
bool WriteIfChanged(const QString &path, const QByteArray &data);
