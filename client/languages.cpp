/*
 * Holds the fixed table of language codes with German labels. LanguageCodes builds its list once,
 * on the first call, and LanguageLabel scans the table for an exact, case-sensitive match.
 */
#include "languages.h"

namespace {
struct TLanguage {
  const char *code;
  const char *label;
};
const TLanguage kLanguages[] = {
    {"de", "Deutsch"}, {"en", "Englisch"}, {"fr", "Französisch"},
    {"ru", "Russisch"}, {"zh", "Chinesisch"}, {"es", "Spanisch"},
};
}  // namespace

const QStringList &LanguageCodes() {
  static const QStringList codes = [] {
    QStringList list;
    for (const auto &language : kLanguages) list << QString::fromLatin1(language.code);
    return list;
  }();
  return codes;
}

QString LanguageLabel(const QString &code) {
  for (const auto &language : kLanguages)
    if (code == QLatin1String(language.code)) return QString::fromUtf8(language.label);
  return {};
}
