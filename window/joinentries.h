#pragma once

#include <QString>

// What the join panel's two fields hold once checked.
struct TJoinEntries {
  QString name;
  QString code;
  QString message;  // the validation message; empty when the entries may join

  bool Valid() const { return message.isEmpty(); }
};

// Removes leading and trailing characters with a code of 32 (space) or below.
QString TrimControl(const QString &text);

// Trims both entries and checks their length in UTF-16 units: a name of 1-40, a code of at
// least 6. The hall names an event, the other roles a pseudonym.
TJoinEntries CheckJoinEntries(const QString &nameText, const QString &codeText, bool hallClient);
