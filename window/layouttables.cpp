/*
 * Fixed tables for the guest's layout: the self picture positions with their German labels, the
 * three reactions with captions and hover hints, and the on/off word.
 */
#include "layouttables.h"

namespace {
struct TPosition {
  const char *code;
  const char *label;
};
// The order here is the chooser order. The window clamps an unknown saved position to index 0,
// which is "bottom-right".
const TPosition kPositions[] = {
    {"bottom-right", "rechts unten"}, {"bottom-left", "links unten"},
    {"top-left", "links oben"},       {"top-right", "rechts oben"},
    {"top-center", "mittig oben"},    {"bottom-center", "mittig unten"},
};
}  // namespace

const QStringList &SelfPositionCodes() {
  // The list is built once, on the first call, and shared after that.
  static const QStringList codes = [] {
    QStringList list;
    for (const auto &position : kPositions) list << QString::fromLatin1(position.code);
    return list;
  }();
  return codes;
}

QString SelfPositionLabel(const QString &code) {
  for (const auto &position : kPositions)
    if (code == QLatin1String(position.code)) return QString::fromUtf8(position.label);
  // An unknown code gives an empty label.
  return {};
}

const QList<TReaction> &Reactions() {
  static const QList<TReaction> reactions = [] {
    // Appended to each reaction's name to form its hover hint.
    const QString shown = QStringLiteral(" - erscheint auf dem Präsentationsbildschirm im Saal");
    // The heart is U+2764 alone, without a variation selector.
    return QList<TReaction>{{"heart", QString(QChar(0x2764)), "Herz" + shown},
                            {"thumbsup", QString::fromUtf8("\U0001F44D"), "Daumen hoch" + shown},
                            {"fist", QString(QChar(0x270A)), "Faust" + shown}};
  }();
  return reactions;
}

QString OnOffWord(bool on) { return on ? QStringLiteral("an") : QStringLiteral("aus"); }
