/*
 * Trims blanks and control characters from the join panel's two entries and checks their lengths.
 * It produces one German message for the first rule that fails.
 */
#include "joinentries.h"

namespace {
constexpr int kMaxNameLength = 40;
constexpr int kMinCodeLength = 6;

// Covers space, tab, line breaks and every other code below 32. A non-breaking space (U+00A0) is
// kept.
bool IsBlankOrControl(QChar c) { return c.unicode() <= 32; }
}  // namespace

QString TrimControl(const QString &text) {
  int begin = 0;
  int end = text.size();
  while (begin < end && IsBlankOrControl(text[begin])) ++begin;
  while (end > begin && IsBlankOrControl(text[end - 1])) --end;
  return text.mid(begin, end - begin);
}

TJoinEntries CheckJoinEntries(const QString &nameText, const QString &codeText, bool hallClient) {
  TJoinEntries entries{TrimControl(nameText), TrimControl(codeText), {}};
  // The name is checked first, so a bad name hides a short code. For example, code " ab12c " trims
  // to 5 units and fails.
  if (entries.name.isEmpty() || entries.name.size() > kMaxNameLength)
    entries.message = hallClient
                          ? QStringLiteral("Bitte einen Veranstaltungsnamen mit 1-40 Zeichen eingeben.")
                          : QStringLiteral("Bitte ein Pseudonym mit 1-40 Zeichen eingeben.");
  else if (entries.code.size() < kMinCodeLength)
    entries.message = QStringLiteral("Der Zugangscode hat mindestens 6 Zeichen.");
  return entries;
}
