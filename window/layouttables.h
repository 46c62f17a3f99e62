#pragma once

#include <QString>
#include <QStringList>

// Corners of the guest's own picture: position ids and their German labels, in chooser order.
const QStringList &SelfPositionCodes();
QString SelfPositionLabel(const QString &code);

// The guest's reactions, in button order.
struct TReaction {
  QString kind;
  QString caption;
  QString hint;  // the button's hover hint
};
const QList<TReaction> &Reactions();

// "an" or "aus".
QString OnOffWord(bool on);
