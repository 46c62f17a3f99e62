#pragma once

#include <QWebEngineUrlSchemeHandler>

// Serves the files of the page folder under the private page origin.
class TPageSchemeHandler final : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  explicit TPageSchemeHandler(QObject *parent = nullptr);
  void requestStarted(QWebEngineUrlRequestJob *job) override;

  // Registers the scheme as secure; must run before the application object exists.
  static void RegisterScheme();
};
