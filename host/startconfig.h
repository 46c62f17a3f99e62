#pragma once

#include <QString>
#include <optional>

// The start configuration handed to PV.start. Members are written in this fixed order;
// optional ones only when set.
struct TStartConfig {
  QString wsUrl;
  QString code;
  QString displayName;
  QString role;
  std::optional<QString> hallLanguage;  // the hall's own meeting
  std::optional<QString> clientOs;      // every role but "display"
  std::optional<QString> clientHash;
  bool mirror = false;
  bool forceRelay = false;  // written only when true
  // Devices wanted: hall client
  std::optional<QString> hallDevice;
  std::optional<QString> interpreterDevice;
  std::optional<QString> interpreterHallDevice;
  // Devices wanted: guest client
  std::optional<QString> speakerDevice;
  std::optional<QString> selfPosition;
  // Devices wanted: both; "none" joins without a camera
  std::optional<QString> micDevice;
  std::optional<QString> camDevice;

  QString ToJson() const;
};

inline constexpr const char *kNoCamera = "none";
