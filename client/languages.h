#pragma once

#include <QString>
#include <QStringList>

// Language codes in their fixed order, with German labels.
const QStringList &LanguageCodes();
// German label of a code; empty when the code is not in the table.
QString LanguageLabel(const QString &code);
