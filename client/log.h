#pragma once

#include <QString>

// Appends one line (CR LF) to PALAVERIUM_TEST_LOGFILE when PALAVERIUM_TEST_LOG is "1".
void WriteLog(const QString &text);
// "True"/"False" as the log lines spell them.
QString LogBool(bool value);
