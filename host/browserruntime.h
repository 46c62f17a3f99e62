#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWebEngineProfile;
class QWebEnginePage;

// The process's one browser environment: profile "wv2-<role>" in the app-data folder, the
// page origin, and a hidden warm-up page whose load tells that Chromium runs.
class TBrowserRuntime final : public QObject {
  Q_OBJECT
 public:
  enum class TStatus { Starting, Ready, Error };

  explicit TBrowserRuntime(QObject *parent = nullptr);
  ~TBrowserRuntime() override;

  // False when the engine cannot run at all (its helper process is missing).
  bool Start();
  TStatus Status() const { return m_status; }
  QString ErrorMessage() const { return m_error; }
  QWebEngineProfile *Profile() const { return m_profile; }

 signals:
  void ready();

 private:
  void Fail(const QString &message);

  TStatus m_status = TStatus::Starting;
  QString m_error;
  QWebEngineProfile *m_profile = nullptr;
  QPointer<QWebEnginePage> m_warmUp;
};

// Chromium switches for this run: autoplay, plus fake devices when FAKE_MEDIA is on.
QString BrowserArguments();

// Start-up step: writes the page files, starts the runtime, and tells the user when it cannot run.
bool PrepareBrowserRuntime();
// True once the warm-up page has loaded.
bool RuntimeReady();
TBrowserRuntime *BrowserRuntime();
void DestroyBrowserRuntime();

QString RuntimePromptText(const QString &reason);
