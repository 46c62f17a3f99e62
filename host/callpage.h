#pragma once

#include <QWebEnginePage>

// The meeting page's browser page: stays on the page origin and about:blank, opens no windows,
// grants microphone and camera and denies every other feature without asking.
class TCallPage final : public QWebEnginePage {
  Q_OBJECT
 public:
  explicit TCallPage(QWebEngineProfile *profile, QObject *parent = nullptr);

 protected:
  bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
  QWebEnginePage *createWindow(WebWindowType type) override;

 private:
  void OnPermissionRequested(const QUrl &origin, Feature feature);
};
