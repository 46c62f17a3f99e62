/*
 * Tests CheckJoinEntries and TrimControl. CheckJoinEntries trims the name and the code, returns
 * them together with the first applicable message, and Valid() holds when that message is empty.
 * The name is checked before the code. With the hall flag, the name message asks for an event name
 * instead of a pseudonym. Lengths are counted in UTF-16 units, not in characters.
 */
#include "joinentries.h"

#include <QTest>

class TJoinEntriesTest final : public QObject {
  Q_OBJECT
 private slots:
  void checksNameAndCodeAfterTrimming_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("hall");
    QTest::addColumn<QString>("message");
    const QString pseudonym = "Bitte ein Pseudonym mit 1-40 Zeichen eingeben.";
    const QString eventName = "Bitte einen Veranstaltungsnamen mit 1-40 Zeichen eingeben.";
    const QString code = "Der Zugangscode hat mindestens 6 Zeichen.";
    // "😀" is two UTF-16 units: 20 of them are 40 units, one more "a" makes 41.
    const QString emoji40 = QString::fromUtf8("😀").repeated(20);
    // The name must have 1 to 40 units and the code at least 6, both after trimming; a
    // 500-character code is still accepted.
    QTest::newRow("40 units") << QString(40, 'a') << "abcdef" << false << "";
    QTest::newRow("41 units") << QString(41, 'a') << "abcdef" << false << pseudonym;
    QTest::newRow("40 units of surrogates") << emoji40 << "abcdef" << false << "";
    QTest::newRow("41 units with surrogates") << emoji40 + "a" << "abcdef" << false << pseudonym;
    // Trimming happens before the length check, so 40 characters surrounded by blanks, a tab and a
    // newline pass.
    QTest::newRow("40 after trimming") << "  " + QString(40, 'a') + "\t\n" << "abcdef" << false << "";
    QTest::newRow("blanks only") << "   " << "abcdef" << false << pseudonym;
    QTest::newRow("hall blanks only") << " \t " << "abcdef" << true << eventName;
    QTest::newRow("empty") << "" << "abcdef" << false << pseudonym;
    QTest::newRow("code of 6") << "Jan" << "abcdef" << false << "";
    QTest::newRow("code of 5") << "Jan" << "abcde" << false << code;
    QTest::newRow("code of 5 after trimming") << "Jan" << "  abcde  " << false << code;
    // When both fields are bad, only the name message is given.
    QTest::newRow("name checked before code") << "" << "abc" << false << pseudonym;
    QTest::newRow("long code") << "Jan" << QString(500, 'x') << true << "";
  }
  void checksNameAndCodeAfterTrimming() {
    QFETCH(QString, name);
    QFETCH(QString, code);
    QFETCH(bool, hall);
    QFETCH(QString, message);
    const TJoinEntries entries = CheckJoinEntries(name, code, hall);
    QCOMPARE(entries.message, message);
    QCOMPARE(entries.Valid(), message.isEmpty());
  }

  void trimmingRemovesControlCharactersButKeepsOtherSpace() {
    // TrimControl strips characters with code 32 and below from both ends, space included, but
    // keeps the inner blank.
    QCOMPARE(TrimControl(QString::fromUtf8("\x01 \t abc def\r\n\x1f")), QString("abc def"));
    // U+00A0 is above 32 and stays.
    QCOMPARE(TrimControl(QString::fromUtf8("\u00a0abc ")), QString::fromUtf8("\u00a0abc"));
    const TJoinEntries entries = CheckJoinEntries("  Jan  ", "  abcdef ", false);
    QCOMPARE(entries.name, QString("Jan"));
    QCOMPARE(entries.code, QString("abcdef"));
  }
};

QTEST_APPLESS_MAIN(TJoinEntriesTest)
#include "tst_joinentries.moc"
