/*
 * Checks the two helpers behind the hall's presentation monitor chooser. The first gives the
 * monitor index the chooser starts on, from the saved index and each screen's primary flag. The
 * second gives the German label each monitor gets.
 */
#include "beamerform.h"
#include "presentationmonitor.h"

#include <QSize>
#include <QTest>

class TPresentationMonitorTest final : public QObject {
  Q_OBJECT
 private slots:
  void chooserStartsOnTheSavedOrASecondaryMonitor_data() {
    QTest::addColumn<int>("saved");
    QTest::addColumn<QList<bool>>("primary");
    QTest::addColumn<int>("expected");
    QTest::newRow("second of two, none saved") << -1 << QList<bool>{true, false} << 1;
    QTest::newRow("primary listed second") << -1 << QList<bool>{false, true} << 0;
    QTest::newRow("single monitor") << -1 << QList<bool>{true} << 0;
    QTest::newRow("saved index kept") << 0 << QList<bool>{true, false} << 0;
    // A saved index past the last screen falls back to the non-primary screen. With no screens at
    // all the result is 0.
    QTest::newRow("saved index unplugged") << 2 << QList<bool>{true, false} << 1;
    QTest::newRow("no monitors") << 3 << QList<bool>{} << 0;
  }
  void chooserStartsOnTheSavedOrASecondaryMonitor() {
    QFETCH(int, saved);
    QFETCH(QList<bool>, primary);
    QFETCH(int, expected);
    QCOMPARE(PresentationMonitorIndex(saved, primary), expected);
  }

  void monitorLabelsCountFromOneAndNameThePrimary() {
    // Labels number from one, so index 1 reads "Bildschirm 2", and only the primary screen gets
    // the suffix.
    QCOMPARE(MonitorLabel(1, QSize(1920, 1080), false), QString::fromUtf8("Bildschirm 2 (1920×1080)"));
    QCOMPARE(MonitorLabel(0, QSize(1280, 1024), true),
             QString::fromUtf8("Bildschirm 1 (1280×1024) – Hauptbildschirm"));
  }
};

QTEST_APPLESS_MAIN(TPresentationMonitorTest)
#include "tst_presentationmonitor.moc"
