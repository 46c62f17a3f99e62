#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QSize;
class QTimer;
class TCallView;

// The hall's presentation screen: a borderless full-screen window on a chosen monitor whose
// page joins the meeting as the silent participant "Beamer". It ignores its page's events and
// can only be hidden, not closed, until its browser has been closed at shutdown.
class TBeamerForm final : public QWidget {
  Q_OBJECT
 public:
  using TBrowserClosedHandler = std::function<void(TBeamerForm *sender)>;

  explicit TBeamerForm(QWidget *owner);

  // An index that names no monitor (one was unplugged) falls back to the first.
  void ShowOnMonitor(int monitorIndex, const QString &configJson);
  // Leaves the meeting, blanks the page and hides; the browser stays for the next show.
  void HidePresentation();
  void CloseBrowser();
  bool IsBrowserClosed() const { return m_browserClosed; }
  void SetBrowserClosedHandler(TBrowserClosedHandler handler) { m_onBrowserClosed = std::move(handler); }

  TCallView *CallView() const { return m_callView; }

 protected:
  void closeEvent(QCloseEvent *event) override;

 private:
  void OnBrowserClosed();

  TCallView *m_callView = nullptr;
  QTimer *m_statsTimer = nullptr;
  bool m_browserClosed = false;
  TBrowserClosedHandler m_onBrowserClosed;
};

// Item text of the presentation-screen chooser: "Bildschirm 2 (1920×1080)", with
// " – Hauptbildschirm" after the primary monitor. index is 0-based.
QString MonitorLabel(int index, const QSize &size, bool primary);
