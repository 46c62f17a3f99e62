/*
 * Maps TClientSettings to and from the per-role INI file. Loading reads each field, falling back
 * to the defaults of a fresh TClientSettings. Saving reloads the file and overwrites only the
 * known keys, so any other content survives. kDeviceKeys drives both directions through member
 * pointers, storing each device as an id key plus a key ending in ".name".
 */
#include "settings.h"

#include "clientrole.h"
#include "environment.h"
#include "inifile.h"

namespace {

struct TDeviceKey {
  const char *key;
  TDeviceChoice TClientSettings::*field;
};
// The file's order of the device keys.
const TDeviceKey kDeviceKeys[] = {
    {"hallspeaker", &TClientSettings::hallSpeaker},
    {"interpreteroutput", &TClientSettings::interpreterOutput},
    {"interpreterhall", &TClientSettings::interpreterHall},
    {"microphone", &TClientSettings::microphone},
    {"camera", &TClientSettings::camera},
    {"speaker", &TClientSettings::speaker},
};

QString ReadText(const TIniFile &ini, const char *section, const QString &key, const QString &def) {
  // HasValue tells a key set to an empty value apart from a missing key, so an empty pseudonym in
  // the file stays empty rather than taking the default.
  return ini.HasValue(section, key) ? ini.Value(section, key) : def;
}

bool ReadBool(const TIniFile &ini, const char *section, const char *key, bool def) {
  const QString value = ini.Value(section, key);
  if (value.isEmpty()) return def;
  // Only the first character counts: "1", "10" or "1x" read true, while "0" or "yes" read false.
  return value.startsWith('1');
}

int ReadInt(const TIniFile &ini, const char *section, const char *key, int def) {
  bool ok = false;
  const int value = ini.Value(section, key).toInt(&ok);
  // A missing or non-numeric value, such as "abc", keeps the default.
  return ok ? value : def;
}

}  // namespace

QString SettingsFileName() {
  // For the guest role this gives the app-data folder plus "/settings-guest.ini".
  return AppDataFolder() + "/settings-" + ClientRoleId(ClientRole()) + ".ini";
}

TClientSettings LoadSettings(const QString &path) {
  const TIniFile ini = TIniFile::Load(path);
  TClientSettings s;
  const TClientSettings defaults;
  s.pseudonym = ReadText(ini, "meet", "pseudonym", defaults.pseudonym);
  s.mirror = ReadBool(ini, "video", "mirror", defaults.mirror);
  for (const auto &device : kDeviceKeys) {
    const QString key = QString::fromLatin1(device.key);
    (s.*device.field).id = ReadText(ini, "devices", key, {});
    (s.*device.field).name = ReadText(ini, "devices", key + ".name", {});
  }
  s.selfPosition = ReadText(ini, "video", "selfposition", defaults.selfPosition);
  s.beamerMonitor = ReadInt(ini, "video", "beamermonitor", defaults.beamerMonitor);
  s.speakingTime = ReadInt(ini, "floor", "speakingtime", defaults.speakingTime);
  s.hallLanguage = ReadText(ini, "language", "hall", defaults.hallLanguage);
  s.targetLanguage = ReadText(ini, "language", "target", defaults.targetLanguage);
  return s;
}

bool SaveSettings(const TClientSettings &s, const QString &path) {
  TIniFile ini = TIniFile::Load(path);
  // This order gives a fresh file its sections meet, video, devices, floor, language.
  ini.SetValue("meet", "pseudonym", s.pseudonym);
  ini.SetValue("video", "mirror", s.mirror ? "1" : "0");
  for (const auto &device : kDeviceKeys) {
    const QString key = QString::fromLatin1(device.key);
    ini.SetValue("devices", key, (s.*device.field).id);
    ini.SetValue("devices", key + ".name", (s.*device.field).name);
  }
  ini.SetValue("video", "selfposition", s.selfPosition);
  ini.SetValue("video", "beamermonitor", QString::number(s.beamerMonitor));
  ini.SetValue("floor", "speakingtime", QString::number(s.speakingTime));
  ini.SetValue("language", "hall", s.hallLanguage);
  ini.SetValue("language", "target", s.targetLanguage);
  return ini.Save(path);
}
