/*
 * Bounds a speaking time and formats it as minutes and seconds.
 */
#include "speakingtime.h"

#include <algorithm>

namespace {
constexpr qint64 kMinSeconds = 10;
constexpr qint64 kMaxSeconds = 7200;
}  // namespace

// Clamping in qint64 before narrowing keeps huge inputs from wrapping; 5 gives 10.
int ClampSpeakingTime(qint64 seconds) { return int(std::clamp(seconds, kMinSeconds, kMaxSeconds)); }

QString SpeakingTimeText(int seconds) {
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
