/*
 * Builds the JavaScript texts the host runs in the meeting page, wrapping every command except
 * start in a check for window.PV.
 */
#include "pagecommands.h"

#include <nlohmann/json.hpp>

namespace PageCommand {

namespace {
// Example: Guarded("leave()") gives "if (window.PV) PV.leave();".
QString Guarded(const QString &call) { return "if (window.PV) PV." + call + ";"; }
QString Bool(bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); }
}  // namespace

QString Start(const QString &configJson) { return "PV.start(" + configJson + ");"; }
QString Leave() { return Guarded("leave()"); }
QString SetMic(bool on) { return Guarded("setMic(" + Bool(on) + ")"); }
QString SetCam(bool on) { return Guarded("setCam(" + Bool(on) + ")"); }
QString SetMirror(bool on) { return Guarded("setMirror(" + Bool(on) + ")"); }
QString SlowDown() { return Guarded("slowDown()"); }
QString ReportStats() { return Guarded("reportStats()"); }

QString CallPage(const QString &name, const QString &argument) {
  // A one-element array spread into the call: quotes, backslashes and line breaks arrive as sent.
  const std::string array = nlohmann::json::array({argument.toStdString()})
                                .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // For argument a"b the array is ["a\"b"], giving if (window.PV) PV.setFloor(...["a\"b"]);
  // invalid UTF-8 is replaced rather than throwing.
  return Guarded(name + "(..." + QString::fromStdString(array) + ")");
}

}  // namespace PageCommand
