#pragma once

#include "settings.h"
#include "startconfig.h"

#include <QString>

// What a meeting start knows; the rest comes from the settings and the automation variables.
struct TStartRequest {
  QString name;
  QString code;
  QString roleId;  // "guest", "interpreter", "admin", or "display" for the presentation screen
  bool devicesWanted = false;
  bool mirror = false;
  QString hallLanguage;  // sent only with the hall's own meeting
  QString fingerprint;
};

// The start configuration of a meeting page. Reads SERVER, FORCE_RELAY, NO_CAMERA and
// SELF_POSITION afresh.
TStartConfig BuildStartConfig(const TStartRequest &request, const TClientSettings &settings);

// The language a hall opens its meeting with: HALL_LANGUAGE when set, else the code of the
// chooser's item (chooserIndex -1: no chooser or no selection), else "de".
QString ChosenHallLanguage(int chooserIndex);
