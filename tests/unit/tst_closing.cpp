/*
 * Exercises TClosingSequence through its three callbacks: a counter for starting the close, a
 * predicate for whether every browser is closed, and a counter for close requests. A first
 * CloseQuery refuses and begins closing. BrowserClosed reports each browser that has closed. A
 * later query succeeds once the predicate holds. init points the log at a fresh temporary folder,
 * so Log() in each test sees only that test's handshake lines.
 */
#include "closingsequence.h"
#include "testenv.h"

#include <QFile>
#include <QTest>

// Drives the closing handshake with one or two browsers and reads the log it writes.
class TClosingTest final : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    // Each test function gets a new directory; replacing the pointer deletes the previous
    // directory together with its log.
    m_dir = std::make_unique<QTemporaryDir>();
    qputenv("PALAVERIUM_TEST_LOG", "1");
    qputenv("PALAVERIUM_TEST_LOGFILE", m_dir->filePath("log").toUtf8());
  }
  void cleanup() {
    qunsetenv("PALAVERIUM_TEST_LOG");
    qunsetenv("PALAVERIUM_TEST_LOGFILE");
  }

  void browserReportingAtOnceClosesOnSecondQuery() {
    int startClosing = 0;
    int closeRequests = 0;
    bool closed = false;
    // The first callback needs the sequence itself, which does not exist yet when the lambdas are
    // built; the pointer is filled in before any call can reach it.
    TClosingSequence *self = nullptr;
    // Starting the close here marks the browser closed at once and reports it from inside the
    // callback, like a browser that closes immediately.
    TClosingSequence seq({[&] { ++startClosing; closed = true; self->BrowserClosed(); },
                          [&] { return closed; }, [&] { ++closeRequests; }});
    self = &seq;
    // The first query refuses but triggers exactly one close request; because the browser has
    // already reported closed, the second query is allowed.
    QCOMPARE(seq.CloseQuery(), false);
    QCOMPARE(closeRequests, 1);
    QCOMPARE(seq.CloseQuery(), true);
    QCOMPARE(startClosing, 1);
    QCOMPARE(Log(), QStringList({"SHUTDOWN closequery canclose=False", "SHUTDOWN browser closed",
                                 "SHUTDOWN closequery canclose=True"}));
  }

  void waitsForEveryBrowserAndStartsClosingOnce() {
    int startClosing = 0;
    int closeRequests = 0;
    int closedBrowsers = 0;
    TClosingSequence seq({[&] { ++startClosing; }, [&] { return closedBrowsers == 2; },
                          [&] { ++closeRequests; }});
    QCOMPARE(seq.CloseQuery(), false);
    // Expected result: two refused queries still give only one close request and one start,
    // counted after both browsers have reported.
    QCOMPARE(seq.CloseQuery(), false);  // a second press while closing starts nothing new
    ++closedBrowsers;
    seq.BrowserClosed();                // the presentation window alone does not close it
    QCOMPARE(closeRequests, 0);
    ++closedBrowsers;
    seq.BrowserClosed();
    QCOMPARE(closeRequests, 1);
    QCOMPARE(startClosing, 1);
    QCOMPARE(seq.CloseQuery(), true);
  }

 private:
  QStringList Log() const {
    QFile file(m_dir->filePath("log"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split("\r\n");
    // Every line ends in CR LF, so split leaves an empty last element, which is dropped.
    lines.removeLast();
    return lines;
  }
  std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_APPLESS_MAIN(TClosingTest)
#include "tst_closing.moc"
