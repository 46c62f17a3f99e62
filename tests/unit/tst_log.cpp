/*
 * Tests WriteLog and LogBool. WriteLog writes only when PALAVERIUM_TEST_LOG is exactly "1" and
 * PALAVERIUM_TEST_LOGFILE names a file in a folder that exists. It appends each message as UTF-8
 * followed by CR LF and keeps whatever the file already held.
 */
#include "log.h"
#include "testenv.h"

#include <QFile>
#include <QTest>

namespace {
QByteArray ReadAll(const QString &path) {
  QFile file(path);
  // Returns a marker instead of empty bytes, so a missing file cannot be mistaken for an empty one
  // in a comparison.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}
}  // namespace

class TLogTest final : public QObject {
  Q_OBJECT
 private slots:
  void writesOnlyWhenLogIsExactlyOne_data() {
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<bool>("written");
    // Any value other than exactly "1" disables writing: "true", a leading blank and a null value
    // all do.
    QTest::newRow("1") << QByteArray("1") << true;
    QTest::newRow("true") << QByteArray("true") << false;
    QTest::newRow(" 1") << QByteArray(" 1") << false;
    QTest::newRow("empty") << QByteArray() << false;
  }
  void writesOnlyWhenLogIsExactlyOne() {
    QFETCH(QByteArray, log);
    QFETCH(bool, written);
    QTemporaryDir dir;
    const QString path = dir.filePath("run.log");
    TScopedEnv logVar("PALAVERIUM_TEST_LOG", log);
    TScopedEnv file("PALAVERIUM_TEST_LOGFILE", path.toUtf8());
    WriteLog("SHUTDOWN fertig");
    QCOMPARE(QFile::exists(path), written);
    if (written) QCOMPARE(ReadAll(path), QByteArray("SHUTDOWN fertig\r\n"));
  }

  void appendsLinesByteForByteWithCrLf() {
    QTemporaryDir dir;
    const QString path = dir.filePath("run.log");
    {
      // The file is pre-filled in its own scope, so it is closed again before WriteLog opens it.
      QFile existing(path);
      QVERIFY(existing.open(QIODevice::WriteOnly));
      existing.write("earlier run\r\n");
    }
    TScopedEnv logVar("PALAVERIUM_TEST_LOG", "1");
    TScopedEnv file("PALAVERIUM_TEST_LOGFILE", path.toUtf8());
    // The dash and the umlaut must come out as their UTF-8 bytes, unchanged.
    WriteLog("PVEVENT {\"type\":\"warning\",\"message\":\"Mikrofon: Zugriff verweigert – Ü\"}");
    // An empty message still adds a line, which gives the doubled CR LF at the end.
    WriteLog("");
    QCOMPARE(ReadAll(path),
             QByteArray("earlier run\r\n") +
                 QString("PVEVENT {\"type\":\"warning\",\"message\":\"Mikrofon: Zugriff verweigert – Ü\"}")
                     .toUtf8() +
                 "\r\n\r\n");
  }

  void missingFolderOrNoFileWritesNothingAndDoesNotFail() {
    QTemporaryDir dir;
    TScopedEnv logVar("PALAVERIUM_TEST_LOG", "1");
    {
      // WriteLog must not create missing folders; the test checks that not even the first one
      // appears.
      TScopedEnv file("PALAVERIUM_TEST_LOGFILE", dir.filePath("no/such/folder/run.log").toUtf8());
      WriteLog("line");
      QVERIFY(!QFile::exists(dir.filePath("no")));
    }
    TScopedUnset noFile("PALAVERIUM_TEST_LOGFILE");
    WriteLog("line");  // the windowed client has no console: nothing anywhere
    WriteLog("line");  // and the lock was released
  }

  void boolsAreCapitalised() {
    // This capitalised form is what the handshake lines use, as in canclose=True.
    QCOMPARE(LogBool(true), QString("True"));
    QCOMPARE(LogBool(false), QString("False"));
  }
};

QTEST_APPLESS_MAIN(TLogTest)
#include "tst_log.moc"
