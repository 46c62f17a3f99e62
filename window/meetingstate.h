#pragma once

#include <QString>

// An update the server demanded; offered when the join fails.
struct TPendingUpdate {
  QString url;
  QString hash;
  qint64 size = 0;
};

// The main window's meeting state as the page and the server report it.
struct TMeetingState {
  bool micOn = false;
  bool camOn = false;
  bool inMeeting = false;  // a meeting is being joined or runs
  bool joined = false;     // the server confirmed the join
  QString meetingName;
  QString liveInterpreterId;
  QString floorHolderId;
  bool ownFloor = false;
  bool ownHand = false;
  bool timerRunning = false;
  QString hallLanguage;
  TPendingUpdate pendingUpdate;
  QString currentMicId;
  QString currentCamId;
};
