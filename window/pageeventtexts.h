#pragma once

#include <QString>
#include <optional>

// The texts the main window shows for page events.
namespace PageEventText {

// "Du hörst: …" after a routing pass on a guest's page; the volume share shown in percent,
// a half rounded to the even neighbour.
QString Listening(const QString &interpreter, double speakerVolume);
QString Inputs(const QString &microphone, const QString &camera);
// The hall's routing label. targets are the interpreter output choosers' texts already joined.
QString Routing(const QString &error, bool active, const QString &peerName, const QString &targets);
QString RoutingTargets(bool outputActive, const QString &outputText, bool hallActive,
                       const QString &hallText);
QString Live(bool live);
QString SlowDownSent();
QString SlowDown(const QString &name);
QString Language(const QString &hallLanguage, const QString &targetLanguage);
QString HallLanguageLabel(const QString &hallLanguage);
// The status line after a floor event; nothing when it keeps its text.
std::optional<QString> FloorStatus(bool self, const QString &name, bool joined);
QString JoinedStatus(bool created);
QString Connecting();
QString UnknownError();

}  // namespace PageEventText
