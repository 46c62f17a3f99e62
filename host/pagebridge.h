#pragma once

#include <QObject>
#include <QString>

class QWebEnginePage;

// Gives the page window.chrome.webview.postMessage: a document-creation script on top of
// QWebChannel that queues messages until the channel is up, then hands them to this object.
class TPageBridge final : public QObject {
  Q_OBJECT
 public:
  explicit TPageBridge(QWebEnginePage *page);

  Q_INVOKABLE void post(const QString &message);

 signals:
  void messageReceived(const QString &message);
};
