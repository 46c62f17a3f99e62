/*
 * Checks how a server address becomes the call page's WebSocket address. http gives ws, while
 * https or no scheme gives wss, and schemes match in any letter case. Trailing slashes collapse
 * into one "/ws", and a path is kept.
 */
#include "websocketaddress.h"

#include <QTest>

class TWebSocketAddressTest final : public QObject {
  Q_OBJECT
 private slots:
  void addressFollowsTheServerScheme_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("expected");
    QTest::newRow("https with port and slash") << "https://meet.example.org:8543/" << "wss://meet.example.org:8543/ws";
    QTest::newRow("several slashes") << "https://meet.example.org:8543///" << "wss://meet.example.org:8543/ws";
    QTest::newRow("HTTP in capitals") << "HTTP://127.0.0.1:9000" << "ws://127.0.0.1:9000/ws";
    QTest::newRow("Https mixed case") << "HtTpS://host" << "wss://host/ws";
    QTest::newRow("no scheme") << "meet.example.org:8543" << "wss://meet.example.org:8543/ws";
    QTest::newRow("path kept") << "http://host:1/base/" << "ws://host:1/base/ws";
    QTest::newRow("other scheme is a host") << "ftp://host" << "wss://ftp://host/ws";
  }
  void addressFollowsTheServerScheme() {
    QFETCH(QString, server);
    QFETCH(QString, expected);
    QCOMPARE(WebSocketAddress(server), expected);
  }
};

QTEST_APPLESS_MAIN(TWebSocketAddressTest)
#include "tst_websocketaddress.moc"
