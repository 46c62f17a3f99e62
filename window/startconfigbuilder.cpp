/*
 * Turns a start request and the saved device settings into a meeting page's start configuration,
 * and picks a hall's opening language. The client role decides which outputs are filled: a hall
 * client gets hall and interpreter devices, any other client gets a speaker and a self position.
 */
#include "startconfigbuilder.h"

#include "clientrole.h"
#include "environment.h"
#include "languages.h"
#include "websocketaddress.h"

TStartConfig BuildStartConfig(const TStartRequest &request, const TClientSettings &settings) {
  const bool display = request.roleId == QLatin1String("display");
  const bool hallClient = ClientRole() == TClientRole::crAdmin;
  TStartConfig config;
  config.wsUrl = WebSocketAddress(ServerAddress());
  config.code = request.code;
  config.displayName = request.name;
  config.role = request.roleId;
  // The presentation screen sends no hall language, OS or fingerprint.
  if (hallClient && !display) config.hallLanguage = request.hallLanguage;
  if (!display) {
    config.clientOs = ClientOs();
    config.clientHash = request.fingerprint;
  }
  config.mirror = request.mirror;
  config.forceRelay = TestFlag("FORCE_RELAY");
  if (request.devicesWanted) {
    if (hallClient) {
      config.hallDevice = settings.hallSpeaker.id;
      config.interpreterDevice = settings.interpreterOutput.id;
      config.interpreterHallDevice = settings.interpreterHall.id;
    } else {
      config.speakerDevice = settings.speaker.id;
      // A non-empty SELF_POSITION wins over the saved position.
      const QString position = TestVariable("SELF_POSITION");
      config.selfPosition = position.isEmpty() ? settings.selfPosition : position;
    }
    config.micDevice = settings.microphone.id;
    config.camDevice = settings.camera.id;
  }
  // NO_CAMERA overrides the camera even when no devices were wanted.
  if (TestFlag("NO_CAMERA")) config.camDevice = QString::fromLatin1(kNoCamera);
  return config;
}

QString ChosenHallLanguage(int chooserIndex) {
  const QString automation = TestVariable("HALL_LANGUAGE");
  if (!automation.isEmpty()) return automation;
  if (chooserIndex >= 0 && chooserIndex < LanguageCodes().size()) return LanguageCodes()[chooserIndex];
  return QStringLiteral("de");
}
