/*
 * Checks the JSON start configuration that the client hands to its call page. Each row sets the
 * process role, the test variables for server, camera, relay and self position, and a start
 * request. It then compares the exact JSON text built from them and a fixed set of saved devices,
 * so the order of the keys is part of what is compared.
 */
#include "clientrole.h"
#include "startconfigbuilder.h"
#include "../unit/testenv.h"

#include <QTest>

Q_DECLARE_METATYPE(TClientRole)

namespace {
// Each saved device has its own id, so the expected JSON shows which saved field lands under which
// key.
TClientSettings SavedDevices() {
  TClientSettings settings;
  settings.hallSpeaker = {"hs", "Saal"};
  settings.interpreterOutput = {"io", "Kabine"};
  settings.interpreterHall = {"ih", "Extra"};
  settings.microphone = {"mic-1", "Mikro"};
  settings.camera = {"cam-1", "Kamera"};
  settings.speaker = {"sp", "Kopfhörer"};
  settings.selfPosition = "top-left";
  return settings;
}
}  // namespace

class TStartConfigTest final : public QObject {
  Q_OBJECT
 private slots:
  void keysFollowRoleDevicesAndAutomation_data() {
    QTest::addColumn<TClientRole>("role");
    QTest::addColumn<QString>("roleId");
    QTest::addColumn<bool>("devices");
    QTest::addColumn<QByteArray>("noCamera");
    QTest::addColumn<QByteArray>("forceRelay");
    QTest::addColumn<QByteArray>("selfPosition");
    QTest::addColumn<QString>("expected");
    const QString head = R"({"wsUrl":"wss://h:8543/ws","code":"abcdef",)";
    QTest::newRow("hall") << TClientRole::crAdmin << "admin" << true << QByteArray() << QByteArray() << QByteArray()
        << head + R"("displayName":"Saal Nord","role":"admin","hallLanguage":"fr","clientOs":"linux","clientHash":"f00d","mirror":true,"hallDevice":"hs","interpreterDevice":"io","interpreterHallDevice":"ih","micDevice":"mic-1","camDevice":"cam-1"})";
    // A camera test value of "1" sends camDevice "none" in place of the saved camera, and a relay
    // value of "1" adds forceRelay.
    QTest::newRow("hall without camera, relayed") << TClientRole::crAdmin << "admin" << true << QByteArray("1") << QByteArray("1") << QByteArray()
        << head + R"("displayName":"Saal Nord","role":"admin","hallLanguage":"fr","clientOs":"linux","clientHash":"f00d","mirror":true,"forceRelay":true,"hallDevice":"hs","interpreterDevice":"io","interpreterHallDevice":"ih","micDevice":"mic-1","camDevice":"none"})";
    // Here the camera value "0" keeps the saved camera. The relay value "true" adds no forceRelay
    // key, so that spelling does not switch relaying on.
    QTest::newRow("guest") << TClientRole::crGuest << "guest" << true << QByteArray("0") << QByteArray("true") << QByteArray()
        << head + R"("displayName":"Saal Nord","role":"guest","clientOs":"linux","clientHash":"f00d","mirror":true,"speakerDevice":"sp","selfPosition":"top-left","micDevice":"mic-1","camDevice":"cam-1"})";
    // The self position from the test variable wins over the saved "top-left".
    QTest::newRow("guest, position from automation, no camera") << TClientRole::crGuest << "guest" << true << QByteArray("1") << QByteArray() << QByteArray("bottom-center")
        << head + R"("displayName":"Saal Nord","role":"guest","clientOs":"linux","clientHash":"f00d","mirror":true,"speakerDevice":"sp","selfPosition":"bottom-center","micDevice":"mic-1","camDevice":"none"})";
    // Without devices the interpreter gets no device keys, and its self position test value is not
    // sent.
    QTest::newRow("interpreter") << TClientRole::crInterpreter << "interpreter" << false << QByteArray() << QByteArray() << QByteArray("top-right")
        << head + R"("displayName":"Saal Nord","role":"interpreter","clientOs":"linux","clientHash":"f00d","mirror":true})";
    QTest::newRow("interpreter without camera") << TClientRole::crInterpreter << "interpreter" << false << QByteArray("1") << QByteArray("1") << QByteArray()
        << head + R"("displayName":"Saal Nord","role":"interpreter","clientOs":"linux","clientHash":"f00d","mirror":true,"forceRelay":true,"camDevice":"none"})";
    // The display role under the hall's process role sends neither hallLanguage, clientOs nor
    // clientHash.
    QTest::newRow("display") << TClientRole::crAdmin << "display" << false << QByteArray() << QByteArray() << QByteArray()
        << head + R"("displayName":"Saal Nord","role":"display","mirror":true})";
    QTest::newRow("display without camera, relayed") << TClientRole::crAdmin << "display" << false << QByteArray("1") << QByteArray("1") << QByteArray()
        << head + R"("displayName":"Saal Nord","role":"display","mirror":true,"forceRelay":true,"camDevice":"none"})";
  }
  void keysFollowRoleDevicesAndAutomation() {
    QFETCH(TClientRole, role);
    QFETCH(QString, roleId);
    QFETCH(bool, devices);
    QFETCH(QByteArray, noCamera);
    QFETCH(QByteArray, forceRelay);
    QFETCH(QByteArray, selfPosition);
    QFETCH(QString, expected);
    SetClientRole(role);
    TScopedEnv server("PALAVERIUM_TEST_SERVER", "https://h:8543/");
    TScopedEnv noCam("PALAVERIUM_TEST_NO_CAMERA", noCamera);
    TScopedEnv relay("PALAVERIUM_TEST_FORCE_RELAY", forceRelay);
    TScopedEnv position("PALAVERIUM_TEST_SELF_POSITION", selfPosition);
    // Fields in order are name, code, role id, devices wanted, mirror, hall language and
    // fingerprint, as the expected JSON of each row shows.
    const TStartRequest request{"Saal Nord", "abcdef", roleId, devices, true, "fr", "f00d"};
    QCOMPARE(BuildStartConfig(request, SavedDevices()).ToJson(), expected);
  }

  // With empty saved devices every device key is still sent with an empty id, an empty fingerprint
  // becomes an empty clientHash, and the self position falls back to "bottom-right".
  void emptySavedDevicesAreSentAsEmptyIds() {
    SetClientRole(TClientRole::crGuest);
    TScopedUnset noCam("PALAVERIUM_TEST_NO_CAMERA");
    TScopedUnset position("PALAVERIUM_TEST_SELF_POSITION");
    // An http server gives a "ws" address, still with "/ws" appended.
    TScopedEnv server("PALAVERIUM_TEST_SERVER", "http://127.0.0.1:9");
    const TStartRequest request{"Jan", "abcdef", "guest", true, false, {}, {}};
    const QString expected =
        R"({"wsUrl":"ws://127.0.0.1:9/ws","code":"abcdef","displayName":"Jan","role":"guest","clientOs":"linux","clientHash":"","mirror":false,"speakerDevice":"","selfPosition":"bottom-right","micDevice":"","camDevice":""})";
    QCOMPARE(BuildStartConfig(request, TClientSettings{}).ToJson(), expected);
  }

  // The hall language test variable is used as it stands, even a code the chooser lacks. Without
  // it the chooser index picks the language (2 is "fr", 5 is "es"), and an index of -1 gives "de".
  void hallLanguageComesFromAutomationThenChooserThenGerman() {
    {
      TScopedEnv language("PALAVERIUM_TEST_HALL_LANGUAGE", "xx");
      QCOMPARE(ChosenHallLanguage(2), QString("xx"));
    }
    TScopedUnset language("PALAVERIUM_TEST_HALL_LANGUAGE");
    QCOMPARE(ChosenHallLanguage(2), QString("fr"));
    QCOMPARE(ChosenHallLanguage(5), QString("es"));
    QCOMPARE(ChosenHallLanguage(-1), QString("de"));
  }
};

QTEST_APPLESS_MAIN(TStartConfigTest)
#include "tst_startconfig.moc"
