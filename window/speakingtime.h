#pragma once

#include <QString>

// Speaking time runs from 10 s to 120 minutes.
int ClampSpeakingTime(qint64 seconds);
// "%d:%.2d": 300 gives "5:00", 7200 "120:00".
QString SpeakingTimeText(int seconds);
