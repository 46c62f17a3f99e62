#pragma once

#include <QString>

// Script texts the host runs in the meeting page. Every command but start is guarded by
// "if (window.PV) ", so it does nothing on a page without PV.
namespace PageCommand {

// "PV.start(<config>);" — unguarded: it only runs right after the page address loaded.
QString Start(const QString &configJson);
QString Leave();
QString SetMic(bool on);
QString SetCam(bool on);
QString SetMirror(bool on);
QString SlowDown();
QString ReportStats();
// "if (window.PV) PV.<name>(...[\"<argument as JSON string>\"]);" — any text arrives unchanged.
QString CallPage(const QString &name, const QString &argument);

}  // namespace PageCommand

// Page functions that take one text argument, for CallPage.
namespace PageFunction {
inline constexpr const char *SetInterpreterOutput = "setInterpreterOutput";
inline constexpr const char *SetFloor = "setFloor";
inline constexpr const char *StartFloorTimer = "startFloorTimer";
inline constexpr const char *StopFloorTimer = "stopFloorTimer";
inline constexpr const char *SetHallDevice = "setHallDevice";
inline constexpr const char *SetInterpreterDevice = "setInterpreterDevice";
inline constexpr const char *SetInterpreterHallDevice = "setInterpreterHallDevice";
inline constexpr const char *SetMicDevice = "setMicDevice";
inline constexpr const char *SetCamDevice = "setCamDevice";
inline constexpr const char *SetSpeakerDevice = "setSpeakerDevice";
inline constexpr const char *SetSelfPosition = "setSelfPosition";
inline constexpr const char *RaiseHand = "raiseHand";
inline constexpr const char *ReleaseFloor = "releaseFloor";
inline constexpr const char *React = "react";
inline constexpr const char *SetLanguage = "setLanguage";
}  // namespace PageFunction
