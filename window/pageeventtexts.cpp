/*
 * Builds the German status lines and labels that the main window shows for page events. Each
 * function only formats its arguments into fixed texts with Qt's numbered placeholders. They share
 * no state and can be called in any order. Routing expects its targets already joined by
 * RoutingTargets. Language and HallLanguageLabel turn language codes into names through
 * LanguageLabel.
 */
#include "pageeventtexts.h"

#include "languages.h"

#include <cmath>

namespace PageEventText {

QString Listening(const QString &interpreter, double speakerVolume) {
  // An empty interpreter name means nobody is translating live, so no volume share is shown.
  if (interpreter.isEmpty()) return QStringLiteral("Du hörst: Redner (kein Übersetzer live)");
  // nearbyint rounds in the default mode, to nearest with halves to even: 12.5 gives 12.
  // Adding 0.0 turns a rounded -0 into 0.
  const QString percent = QString::number(std::nearbyint(speakerVolume * 100.0) + 0.0, 'f', 0);
  // The two-argument arg fills both placeholders in one pass, so a "%2" inside the interpreter's
  // name is left as it is.
  return QStringLiteral("Du hörst: Übersetzer %1 · Redner leise (%2 %)").arg(interpreter, percent);
}

QString Inputs(const QString &microphone, const QString &camera) {
  return QStringLiteral("Aktiv: %1 / %2").arg(microphone, camera);
}

QString RoutingTargets(bool outputActive, const QString &outputText, bool hallActive,
                       const QString &hallText) {
  // Both flags off give an empty string.
  QString targets;
  if (outputActive) targets = outputText;
  if (hallActive) {
    // The separator goes in only after an output text, so the hall alone gives just hallText, and
    // "A" plus "B" give "A + B".
    if (!targets.isEmpty()) targets += QStringLiteral(" + ");
    targets += hallText;
  }
  return targets;
}

QString Routing(const QString &error, bool active, const QString &peerName, const QString &targets) {
  // A non-empty error is shown instead of either routing state.
  if (!error.isEmpty()) return error;
  if (active) return QStringLiteral("Live: %1 → %2").arg(peerName, targets);
  return QStringLiteral("Kein Übersetzer live");
}

QString Live(bool live) {
  return live ? QStringLiteral("Du bist live: Der Saal hat dich auf den Übersetzer-Ausgang geschaltet.")
              : QStringLiteral("Du bist nicht mehr live.");
}

QString SlowDownSent() { return QStringLiteral("„Zu schnell“ wurde an Saal und Gäste gemeldet."); }

QString SlowDown(const QString &name) {
  return QStringLiteral("%1 (Übersetzer): bitte langsamer sprechen").arg(name);
}

QString Language(const QString &hallLanguage, const QString &targetLanguage) {
  return QStringLiteral("Saal: %1  →  du übersetzt nach %2")
      .arg(LanguageLabel(hallLanguage), LanguageLabel(targetLanguage));
}

QString HallLanguageLabel(const QString &hallLanguage) {
  return "Sprache des Saals: " + LanguageLabel(hallLanguage);
}

std::optional<QString> FloorStatus(bool self, const QString &name, bool joined) {
  if (self) return QStringLiteral("Du hast das Wort - du bist im Saal zu hören");
  // The checks run in order: self first, then a named speaker, then membership. A name therefore
  // wins over joined.
  if (!name.isEmpty()) return name + " hat das Wort";
  if (joined) return QStringLiteral("Im Meet");
  return std::nullopt;
}

QString JoinedStatus(bool created) {
  return created ? QStringLiteral("Meet eröffnet") : QStringLiteral("Im Meet");
}

QString Connecting() { return QStringLiteral("Verbinde ..."); }
QString UnknownError() { return QStringLiteral("Unbekannter Fehler"); }

}  // namespace PageEventText
