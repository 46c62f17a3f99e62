#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <nlohmann/json.hpp>

class QTimer;
class QWebEngineView;
class TCallPage;

// A panel hosting one embedded browser with the meeting page: creates the browser lazily,
// loads the page afresh for each meeting, delivers the start configuration once the page has
// loaded, sends commands as guarded script texts and turns the page's messages into events.
class TCallView final : public QWidget {
  Q_OBJECT
 public:
  // data lives only during the call.
  using TPageEventHandler =
      std::function<void(TCallView *sender, const QString &type, const nlohmann::json &data)>;
  using TBrowserClosedHandler = std::function<void(TCallView *sender)>;

  explicit TCallView(QWidget *parent = nullptr);
  ~TCallView() override;

  void Start(const QString &configJson);
  void Clear();
  void Leave();
  void SetMic(bool on);
  void SetCam(bool on);
  void SetMirror(bool on);
  void SlowDown();
  void ReportStats();
  void CallPage(const QString &name, const QString &argument);
  void CloseBrowser();
  // The engine follows its top-level window by itself; kept for the owner's move handling.
  void ParentMoved() {}

  void SetPageEventHandler(TPageEventHandler handler) { m_onPageEvent = std::move(handler); }
  void SetBrowserClosedHandler(TBrowserClosedHandler handler) { m_onBrowserClosed = std::move(handler); }
  void SetLogTag(const QString &tag) { m_logTag = tag; }

  bool IsCreated() const { return m_created; }
  bool IsClosed() const { return m_closed; }
  // The hosted page, once created (tests drive it directly).
  TCallPage *Page() const { return m_page; }

 private:
  void TryCreateBrowser();
  void AfterCreated();
  void RunScript(const QString &script);
  void NavigateToPage();
  void OnLoadFinished();
  void OnWebMessage(const QString &message);

  QWebEngineView *m_view = nullptr;
  TCallPage *m_page = nullptr;
  QTimer *m_retryTimer = nullptr;
  QString m_pendingStart;
  bool m_created = false;
  bool m_closed = false;
  bool m_closing = false;
  TPageEventHandler m_onPageEvent;
  TBrowserClosedHandler m_onBrowserClosed;
  QString m_logTag;
};
