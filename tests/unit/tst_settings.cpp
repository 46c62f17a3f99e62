/*
 * Tests LoadSettings and SaveSettings, which keep TClientSettings in an INI-style text file.
 * Loading a missing file gives the defaults. Saving a fresh file writes the known sections and
 * keys in a fixed order. Saving over an existing file keeps its comment lines, unknown sections,
 * unknown keys and their order; missing known keys are added to their section and missing sections
 * are appended. Without a path, the file name follows the current client role under APPDATA.
 */
#include "clientrole.h"
#include "settings.h"
#include "testenv.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {
// A failed open records a test failure and returns from this helper only.
void WriteFile(const QString &path, const QByteArray &text) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(text);
}
QByteArray ReadFile(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
}  // namespace

class TSettingsTest final : public QObject {
  Q_OBJECT
 private slots:
  void missingFileGivesDefaults() {
    QTemporaryDir dir;
    const TClientSettings s = LoadSettings(dir.filePath("none.ini"));
    QCOMPARE(s.pseudonym, QString());
    QCOMPARE(s.mirror, false);
    // All six device choices start with an empty id and an empty name.
    for (const TDeviceChoice *d : {&s.hallSpeaker, &s.interpreterOutput, &s.interpreterHall,
                                   &s.microphone, &s.camera, &s.speaker})
      QVERIFY(d->id.isEmpty() && d->name.isEmpty());
    // The non-empty defaults are bottom-right, -1 for the beamer monitor, 300 seconds of speaking
    // time and de for the hall language.
    QCOMPARE(s.selfPosition, QString("bottom-right"));
    QCOMPARE(s.beamerMonitor, -1);
    QCOMPARE(s.speakingTime, 300);
    QCOMPARE(s.hallLanguage, QString("de"));
    QCOMPARE(s.targetLanguage, QString());
  }

  void freshFileHasFixedSectionAndKeyOrder() {
    QTemporaryDir dir;
    const QString path = dir.filePath("s.ini");
    // Starts from a default-constructed value, so every field not set below appears with its
    // default in the written text.
    TClientSettings s;
    s.pseudonym = "Saal A";
    s.mirror = true;
    s.microphone = {"mic-1", "USB Mikrofon"};
    s.beamerMonitor = 1;
    // A negative speaking time is written exactly as given; saving does not clamp it.
    s.speakingTime = -5;
    QVERIFY(SaveSettings(s, path));
    // A fresh file has no blank lines between sections, each device gets an id key and a .name
    // key, and booleans are written as 1.
    QCOMPARE(QString::fromUtf8(ReadFile(path)),
             QString("[meet]\npseudonym=Saal A\n"
                     "[video]\nmirror=1\nselfposition=bottom-right\nbeamermonitor=1\n"
                     "[devices]\nhallspeaker=\nhallspeaker.name=\ninterpreteroutput=\n"
                     "interpreteroutput.name=\ninterpreterhall=\ninterpreterhall.name=\n"
                     "microphone=mic-1\nmicrophone.name=USB Mikrofon\ncamera=\ncamera.name=\n"
                     "speaker=\nspeaker.name=\n"
                     "[floor]\nspeakingtime=-5\n"
                     "[language]\nhall=de\ntarget=\n"));
  }

  void valuesAreReadByTheirRules_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("mirror");
    QTest::addColumn<int>("monitor");
    QTest::addColumn<int>("speakingTime");
    // A boolean is true only when its value starts with the character 1. An empty or unparsable
    // value keeps the default. Section and key names match regardless of case, and CR LF line ends
    // are accepted.
    QTest::newRow("true spelled out is false") << QByteArray("[video]\nmirror=true\n") << false << -1 << 300;
    QTest::newRow("first character 1") << QByteArray("[video]\nmirror=1yes\n") << true << -1 << 300;
    QTest::newRow("empty keeps default") << QByteArray("[video]\nmirror=\n") << false << -1 << 300;
    // Non-numeric integers leave the defaults -1 and 300 in place.
    QTest::newRow("bad integer") << QByteArray("[floor]\nspeakingtime=abc\n[video]\nbeamermonitor=x\n") << false << -1 << 300;
    QTest::newRow("negative integer") << QByteArray("[video]\nbeamermonitor=-1\n[floor]\nspeakingtime=90\n") << false << -1 << 90;
    QTest::newRow("case of names and CR LF") << QByteArray("[VIDEO]\r\nMirror=1\r\nbeamermonitor=2\r\n") << true << 2 << 300;
  }
  void valuesAreReadByTheirRules() {
    QFETCH(QByteArray, file);
    QFETCH(bool, mirror);
    QFETCH(int, monitor);
    QFETCH(int, speakingTime);
    QTemporaryDir dir;
    WriteFile(dir.filePath("s.ini"), file);
    const TClientSettings s = LoadSettings(dir.filePath("s.ini"));
    QCOMPARE(s.mirror, mirror);
    QCOMPARE(s.beamerMonitor, monitor);
    QCOMPARE(s.speakingTime, speakingTime);
  }

  void labelsWithEqualsAndUmlautsRoundTrip() {
    QTemporaryDir dir;
    const QString path = dir.filePath("s.ini");
    TClientSettings s;
    // Both the id and the label contain '='. For camera=id=with=equals to read back as
    // id=with=equals, only the first '=' on a line can separate the key from the value.
    s.camera = {"id=with=equals", "Kamera „Büro“ = HD ÄÖÜß 🎥"};
    // Leading and trailing blanks survive the round trip, so values are trimmed neither on save
    // nor on load.
    s.pseudonym = " Zoë = Gast ";
    QVERIFY(SaveSettings(s, path));
    const TClientSettings back = LoadSettings(path);
    QCOMPARE(back.camera, s.camera);
    QCOMPARE(back.pseudonym, s.pseudonym);
    // The id is stored raw and the label as plain UTF-8, with no quoting or escaping.
    QVERIFY(ReadFile(path).contains("camera=id=with=equals\ncamera.name=" +
                                    s.camera.name.toUtf8() + "\n"));
  }

  void unknownSectionsKeysAndOrderSurviveASave() {
    QTemporaryDir dir;
    const QString path = dir.filePath("s.ini");
    WriteFile(path,
              "; hand-written\n[custom]\nfoo=bar\n\n[video]\nbeamermonitor=3\nzoom=2\n\n"
              "[meet]\npseudonym=Alt\n");
    TClientSettings s = LoadSettings(path);
    QCOMPARE(s.beamerMonitor, 3);
    s.pseudonym = "Neu";
    QVERIFY(SaveSettings(s, path));
    const QString text = QString::fromUtf8(ReadFile(path));
    // The comment line, the unknown [custom] section and the extra key zoom stay where they were.
    // The missing video keys mirror and selfposition follow the existing ones, before the blank
    // line. The sections absent from the file come after [meet] in the standard order.
    QVERIFY2(text.startsWith("; hand-written\n[custom]\nfoo=bar\n\n[video]\nbeamermonitor=3\nzoom=2\n"
                             "mirror=0\nselfposition=bottom-right\n\n[meet]\npseudonym=Neu\n"
                             "[devices]\n"),
             qPrintable(text));
    QVERIFY(text.endsWith("[floor]\nspeakingtime=300\n[language]\nhall=de\ntarget=\n"));
  }

  void eachRoleHasItsOwnFile() {
    QTemporaryDir dir;
    // Points APPDATA at the temporary folder so the role files land there.
    TScopedEnv env("APPDATA", dir.path().toUtf8());
    QStringList files;
    // SetClientRole changes which file the path-less LoadSettings and SaveSettings use; each role
    // stores its own pseudonym and reads it back.
    for (TClientRole role : {TClientRole::crGuest, TClientRole::crInterpreter, TClientRole::crAdmin}) {
      SetClientRole(role);
      TClientSettings s;
      s.pseudonym = ClientRoleId(role);
      QVERIFY(SaveSettings(s));
      files << QFileInfo(SettingsFileName()).fileName();
      QCOMPARE(LoadSettings().pseudonym, ClientRoleId(role));
    }
    QCOMPARE(files, QStringList({"settings-guest.ini", "settings-interpreter.ini", "settings-admin.ini"}));
    // The role files live in a Palaverium subfolder of APPDATA.
    QCOMPARE(QFileInfo(SettingsFileName()).absolutePath(), dir.path() + "/Palaverium");
  }

  void unwritableFileReportsFailure() {
    QTemporaryDir dir;
    // Saving into a folder that does not exist reports false.
    QVERIFY(!SaveSettings(TClientSettings(), dir.filePath("missing-folder/s.ini")));
  }
};

QTEST_APPLESS_MAIN(TSettingsTest)
#include "tst_settings.moc"
