/*
 * Tests ComputeFingerprint, FingerprintManifest and CleanUpLeftovers against files written into
 * temporary folders. The vectors show that a file's name enters the hash along with its bytes: two
 * files with the same content but different names give different values. They also show that the
 * result does not depend on the order in which names are given. The manifest test fixes the line
 * format: a hex digest, a space, the name as listed, then a newline. The cleanup test shows which
 * leftovers of an update go and which stay.
 */
#include "fingerprint.h"
#include "programfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Creates any missing parent folders first, so nested paths such as sub/tool can be written. A
// failing QVERIFY records the failure and returns from this helper only.
void Put(const QString &path, const QByteArray &data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(data);
}
}  // namespace

class TFingerprintTest final : public QObject {
  Q_OBJECT
 private slots:
  // Expected values computed with sha256sum over the manifest lines.
  void matchesIndependentlyComputedVectors_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("fingerprint");
    QTest::newRow("one file") << QStringList{"palaverium-admin"}
                              << "a07c2297e0794e53ff96cba88fec1ad0cdaaefccc17ec8cb056dd894e83987a3";
    QTest::newRow("same bytes, other name") << QStringList{"other-name"}
                              << "e187db5d09db562cd27285c58584cebe9b436be65925e2b92d9236be22f6d1e5";
    QTest::newRow("B before a") << QStringList{"a", "B"}
                              << "a97043b1bbf6da7b1fab4afb01a7543596e3c66310c4ea35d4e151f3b9d90a2b";
    QTest::newRow("order given does not matter") << QStringList{"B", "a"}
                              << "a97043b1bbf6da7b1fab4afb01a7543596e3c66310c4ea35d4e151f3b9d90a2b";
  }
  void matchesIndependentlyComputedVectors() {
    QFETCH(QStringList, names);
    QFETCH(QString, fingerprint);
    // All four files exist in every row, but each row hashes only the names it lists, so the
    // unlisted files must not change the value.
    QTemporaryDir dir;
    Put(dir.filePath("palaverium-admin"), "hello\n");
    Put(dir.filePath("other-name"), "hello\n");
    Put(dir.filePath("B"), "B\n");
    Put(dir.filePath("a"), "a\n");
    QCOMPARE(ComputeFingerprint(dir.path(), names), fingerprint);
  }

  void manifestKeepsNameAsListed() {
    QTemporaryDir dir;
    Put(dir.filePath("sub/tool"), "hello\n");
    // The folder is passed with a trailing slash and the name contains a subfolder; the manifest
    // line keeps the name exactly as listed.
    QCOMPARE(FingerprintManifest(dir.path() + "/", {"sub/tool"}),
             QByteArray("5891b5b522d5df086d0ff0b110fbd9d21bb4fc7163af34d08286a2e846f6be03 sub/tool\n"));
  }

  void missingFileRaises() {
    QTemporaryDir dir;
    // A listed file that is absent raises TFingerprintError; it does not count as empty content.
    QVERIFY_THROWS_EXCEPTION(TFingerprintError, ComputeFingerprint(dir.path(), {"gone"}));
  }

  void leftoversOfAnEarlierUpdateAreRemoved() {
    QTemporaryDir dir;
    const QString folder = dir.path() + "/";
    Put(folder + "palaverium-admin", "new");
    Put(folder + "palaverium-admin.old", "old");
    Put(folder + "update-neu/palaverium-admin", "staged");
    Put(folder + "update-neu/deep/er/file", "x");
    Put(folder + "keep.old", "not ours");
    // Expected result: the .old copy of a listed program and the whole update-neu tree, including
    // its nested folders, are removed. The current program and a .old file whose name is not
    // listed stay.
    CleanUpLeftovers(folder, {"palaverium-admin"});
    QVERIFY(QFile::exists(folder + "palaverium-admin"));
    QVERIFY(!QFile::exists(folder + "palaverium-admin.old"));
    QVERIFY(!QFileInfo::exists(folder + "update-neu"));
    QVERIFY(QFile::exists(folder + "keep.old"));
    // A second run on a folder that is already clean must neither throw nor fail.
    CleanUpLeftovers(folder, {"palaverium-admin"});  // nothing left: no failure
  }
};

QTEST_APPLESS_MAIN(TFingerprintTest)
#include "tst_fingerprint.moc"
