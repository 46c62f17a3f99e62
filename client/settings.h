#pragma once

#include <QString>

struct TDeviceChoice {
  QString id;    // empty: system default (or none, for the optional outputs)
  QString name;  // label when chosen; finds the device again when its id changed
  bool operator==(const TDeviceChoice &other) const { return id == other.id && name == other.name; }
};

struct TClientSettings {
  QString pseudonym;
  bool mirror = false;
  TDeviceChoice hallSpeaker;
  TDeviceChoice interpreterOutput;
  TDeviceChoice interpreterHall;
  TDeviceChoice microphone;
  TDeviceChoice camera;
  TDeviceChoice speaker;
  QString selfPosition = QStringLiteral("bottom-right");
  int beamerMonitor = -1;
  QString hallLanguage = QStringLiteral("de");
  QString targetLanguage;
  int speakingTime = 300;
};

// "settings-" + role id + ".ini" in the app-data folder, for the current role.
QString SettingsFileName();
TClientSettings LoadSettings(const QString &path = SettingsFileName());
// False when the file could not be written; the caller keeps its in-memory copy.
bool SaveSettings(const TClientSettings &settings, const QString &path = SettingsFileName());
