/*
 * Tests, without a QApplication or a browser, the plain text functions behind the call view. These
 * are the JavaScript command texts, the start configuration JSON, the check of allowed addresses
 * and the writing of page files. The command rows show that every command except Start is guarded
 * by a check for window.PV. They also show that CallPage passes its text as a one-element JSON
 * array spread into the function call.
 */
#include "pagecommands.h"
#include "pagefolder.h"
#include "startconfig.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

class TBridgeTest final : public QObject {
  Q_OBJECT
 private slots:
  void commandTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("start") << PageCommand::Start("{\"a\":1}") << "PV.start({\"a\":1});";
    QTest::newRow("leave") << PageCommand::Leave() << "if (window.PV) PV.leave();";
    QTest::newRow("mic") << PageCommand::SetMic(false) << "if (window.PV) PV.setMic(false);";
    QTest::newRow("cam") << PageCommand::SetCam(true) << "if (window.PV) PV.setCam(true);";
    QTest::newRow("mirror") << PageCommand::SetMirror(true) << "if (window.PV) PV.setMirror(true);";
    QTest::newRow("slow") << PageCommand::SlowDown() << "if (window.PV) PV.slowDown();";
    QTest::newRow("stats") << PageCommand::ReportStats() << "if (window.PV) PV.reportStats();";
    QTest::newRow("empty argument")
        << PageCommand::CallPage(PageFunction::StopFloorTimer, "")
        << "if (window.PV) PV.stopFloorTimer(...[\"\"]);";
    // For example, a"b\c, a line break and d become the JSON string "a\"b\\c\nd", so the text
    // survives as one JavaScript string literal.
    QTest::newRow("quotes, backslash, line break")
        << PageCommand::CallPage(PageFunction::SetMicDevice, "a\"b\\c\nd")
        << "if (window.PV) PV.setMicDevice(...[\"a\\\"b\\\\c\\nd\"]);";
    // Non-ASCII characters and a closing script tag are left unescaped.
    QTest::newRow("utf-8 and script end")
        << PageCommand::CallPage(PageFunction::SetLanguage, "Ü</script>")
        << "if (window.PV) PV.setLanguage(...[\"Ü</script>\"]);";
  }
  void commandTexts() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
  }

  // Members appear in a fixed order that is independent of the order of assignment: camDevice
  // comes last although it was set before hallDevice. Members set to an empty string appear as "".
  // Optional members never set, such as hallLanguage for the display, are left out, while mirror
  // appears in both results.
  void startConfigWritesMembersInFixedOrder() {
    TStartConfig hall;
    hall.wsUrl = "wss://h:8543/ws";
    hall.code = "abcdef";
    hall.displayName = "Saal";
    hall.role = "admin";
    hall.hallLanguage = "de";
    hall.clientOs = "linux";
    hall.clientHash = "ff";
    hall.forceRelay = true;
    hall.camDevice = QString(kNoCamera);
    hall.hallDevice = "h1";
    hall.interpreterDevice = "";
    hall.interpreterHallDevice = "";
    hall.micDevice = "m\"1";
    QCOMPARE(hall.ToJson(),
             QString("{\"wsUrl\":\"wss://h:8543/ws\",\"code\":\"abcdef\",\"displayName\":\"Saal\","
                     "\"role\":\"admin\",\"hallLanguage\":\"de\",\"clientOs\":\"linux\","
                     "\"clientHash\":\"ff\",\"mirror\":false,\"forceRelay\":true,"
                     "\"hallDevice\":\"h1\",\"interpreterDevice\":\"\",\"interpreterHallDevice\":\"\","
                     "\"micDevice\":\"m\\\"1\",\"camDevice\":\"none\"}"));
    TStartConfig display;
    display.wsUrl = "ws://127.0.0.1:1/ws";
    display.code = "abcdef";
    display.displayName = "Beamer";
    display.role = "display";
    display.mirror = true;
    QCOMPARE(display.ToJson(), QString("{\"wsUrl\":\"ws://127.0.0.1:1/ws\",\"code\":\"abcdef\","
                                       "\"displayName\":\"Beamer\",\"role\":\"display\",\"mirror\":true}"));
  }

  // Only the exact page address, the origin and a bare about:blank pass. The check is
  // case-sensitive and rejects a fragment. It also rejects a host that merely begins with the page
  // host, shown by the origin without its trailing slash followed by .evil.org.
  void allowedAddresses_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("page") << PageAddress() << true;
    QTest::newRow("origin") << PageOrigin() << true;
    QTest::newRow("blank") << "about:blank" << true;
    QTest::newRow("blank with more") << "about:blank#x" << false;
    QTest::newRow("other letter case") << PageOrigin().toUpper() + "call.html" << false;
    QTest::newRow("https") << "https://example.org/" << false;
    QTest::newRow("origin as prefix of longer host")
        << PageOrigin().chopped(1) + ".evil.org/call.html" << false;
  }
  void allowedAddresses() {
    QFETCH(QString, address);
    QFETCH(bool, allowed);
    QCOMPARE(IsAllowedAddress(address), allowed);
  }

  // WriteIfChanged returns true both when it writes and when the bytes already match. Matching
  // bytes leave the modification time as it was. The missing web folder is created, and empty
  // content still creates the file.
  void pageFileIsWrittenOnlyWhenItsBytesDiffer() {
    QTemporaryDir dir;
    const QString path = dir.filePath("web/call.js");
    QVERIFY(WriteIfChanged(path, "one"));
    const QDateTime first = QFileInfo(path).lastModified();
    QThread::msleep(20);
    QVERIFY(WriteIfChanged(path, "one"));
    QCOMPARE(QFileInfo(path).lastModified(), first);
    QVERIFY(WriteIfChanged(path, "two!"));  // edited or outdated: replaced
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("two!"));
    QVERIFY(WriteIfChanged(dir.filePath("empty"), ""));
    QVERIFY(QFile::exists(dir.filePath("empty")));
  }
};

// Runs without a QApplication, since none of these functions need an event loop or a browser.
QTEST_APPLESS_MAIN(TBridgeTest)
#include "tst_bridge.moc"
