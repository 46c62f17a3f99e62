/*
 * Tests process-wide helpers: role ids and labels, the per-user data folder, PALAVERIUM_TEST_
 * variables read as text, flags or seconds, the server address, the client OS name and the
 * language table. These helpers read the environment when called, so the tests change variables
 * between calls. SetClientRole also exports the role id as PALAVERIUM_ROLE.
 */
#include "clientrole.h"
#include "environment.h"
#include "languages.h"
#include "testenv.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

class TShellTest final : public QObject {
  Q_OBJECT
 private slots:
  void rolesHaveIdsAndLabels_data() {
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("label");
    // Roles are passed as the integers 0, 1 and 2 and cast, so this table depends on the order of
    // the TClientRole enumerators.
    QTest::newRow("guest") << 0 << "guest" << "Gast";
    QTest::newRow("interpreter") << 1 << "interpreter" << "Übersetzer";
    QTest::newRow("admin") << 2 << "admin" << "Admin (Saal)";
  }
  void rolesHaveIdsAndLabels() {
    QFETCH(int, role);
    QFETCH(QString, id);
    QFETCH(QString, label);
    const auto r = static_cast<TClientRole>(role);
    QCOMPARE(ClientRoleId(r), id);
    QCOMPARE(ClientRoleLabel(r), label);
    SetClientRole(r);
    QCOMPARE(ClientRole(), r);
    QCOMPARE(qEnvironmentVariable("PALAVERIUM_ROLE"), id);
  }

  void appDataFolderUnderAppdataIsCreated_data() {
    QTest::addColumn<QString>("suffix");
    // APPDATA with and without a trailing slash must lead to the same folder, with no doubled
    // slash.
    QTest::newRow("without delimiter") << "";
    QTest::newRow("with delimiter") << "/";
  }
  void appDataFolderUnderAppdataIsCreated() {
    QFETCH(QString, suffix);
    QTemporaryDir dir;
    // The deep/er path does not exist yet; AppDataFolder creates the whole chain, including the
    // Palaverium folder.
    TScopedEnv env("APPDATA", (dir.path() + "/deep/er" + suffix).toUtf8());
    const QString expected = dir.path() + "/deep/er/Palaverium";
    QCOMPARE(AppDataFolder(), expected);
    QVERIFY(QFileInfo(expected).isDir());
    // A second call, with the folder already present, gives the same path.
    QCOMPARE(AppDataFolder(), expected);
  }

  void appDataFolderFallsBackToXdgDataHome() {
    QTemporaryDir dir;
    // Without APPDATA, the folder is placed under XDG_DATA_HOME instead.
    TScopedUnset appdata("APPDATA");
    TScopedEnv xdg("XDG_DATA_HOME", dir.path().toUtf8());
    QCOMPARE(AppDataFolder(), dir.path() + "/Palaverium");
  }

  void testVariableReadsPrefixedNameAtEveryCall() {
    TScopedUnset unset("PALAVERIUM_TEST_SOMETHING");
    // An unset variable reads as a null string; a set one comes back verbatim, inner blank
    // included.
    QCOMPARE(TestVariable("SOMETHING"), QString());
    qputenv("PALAVERIUM_TEST_SOMETHING", "x y");
    QCOMPARE(TestVariable("SOMETHING"), QString("x y"));
    qunsetenv("PALAVERIUM_TEST_SOMETHING");
  }

  void flagIsOnOnlyForExactOne_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("on");
    // Only the exact text 1 turns a flag on.
    QTest::newRow("1") << QByteArray("1") << true;
    QTest::newRow("true") << QByteArray("true") << false;
    QTest::newRow(" 1") << QByteArray(" 1") << false;
    QTest::newRow("0") << QByteArray("0") << false;
    QTest::newRow("empty") << QByteArray("") << false;
  }
  void flagIsOnOnlyForExactOne() {
    QFETCH(QByteArray, value);
    QFETCH(bool, on);
    TScopedEnv env("PALAVERIUM_TEST_FLAGGY", value);
    QCOMPARE(TestFlag("FLAGGY"), on);
  }

  void secondsFallBackToDefault_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("seconds");
    // TestSeconds returns a whole number, negatives included. For anything else, such as letters,
    // 2.5 or an empty value, it returns the given default, here 300.
    QTest::newRow("whole") << QByteArray("5") << 5;
    QTest::newRow("negative") << QByteArray("-3") << -3;
    QTest::newRow("letters") << QByteArray("abc") << 300;
    QTest::newRow("fraction") << QByteArray("2.5") << 300;
    QTest::newRow("empty") << QByteArray("") << 300;
  }
  void secondsFallBackToDefault() {
    QFETCH(QByteArray, value);
    QFETCH(int, seconds);
    TScopedEnv env("PALAVERIUM_TEST_SECS", value);
    QCOMPARE(TestSeconds("SECS", 300), seconds);
  }

  void serverAddressIsTakenUnchangedOrBuiltIn() {
    {
      TScopedEnv env("PALAVERIUM_TEST_SERVER", " http://x:1/ ");
      // A configured address is returned unchanged, surrounding blanks and trailing slash
      // included.
      QCOMPARE(ServerAddress(), QString(" http://x:1/ "));
    }
    TScopedUnset unset("PALAVERIUM_TEST_SERVER");
    const QString builtIn = ServerAddress();
    QVERIFY2(builtIn.startsWith("https://") && builtIn.endsWith(":8543"), qPrintable(builtIn));
    QCOMPARE(builtIn.count('/'), 2);
  }

  void clientOsIsLinux() { QCOMPARE(ClientOs(), QString("linux")); }

  void languageTableInOrderWithLabels() {
    // Lookups are exact: an uppercase or empty code gives an empty label.
    QCOMPARE(LanguageCodes(), QStringList({"de", "en", "fr", "ru", "zh", "es"}));
    QCOMPARE(LanguageLabel("fr"), QString("Französisch"));
    QCOMPARE(LanguageLabel("FR"), QString());
    QCOMPARE(LanguageLabel(""), QString());
  }
};

QTEST_APPLESS_MAIN(TShellTest)
#include "tst_shell.moc"
