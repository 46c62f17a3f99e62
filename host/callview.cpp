/*
 * Hosts the meeting page in a browser view created on first use. Start stores the configuration
 * and either navigates at once or, until the shared runtime is ready, retries creation every 200
 * ms. OnLoadFinished then runs PV.start once the page address has loaded. Commands pass through
 * RunScript, which does nothing before creation or after CloseBrowser, and page messages come back
 * through the bridge as parsed events.
 */
#include "callview.h"

#include "browserruntime.h"
#include "callpage.h"
#include "log.h"
#include "pagebridge.h"
#include "pagecommands.h"
#include "pagefolder.h"

#include <QPalette>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>

TCallView::TCallView(QWidget *parent) : QWidget(parent) {
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor(0x15, 0x17, 0x24));
  setPalette(palette);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_retryTimer = new QTimer(this);
  m_retryTimer->setInterval(200);
  connect(m_retryTimer, &QTimer::timeout, this, &TCallView::TryCreateBrowser);
}

TCallView::~TCallView() {
  // The page must go before the view that shows it.
  delete m_view;
}

void TCallView::TryCreateBrowser() {
  m_retryTimer->stop();
  // Stopping first leaves at most one retry pending; creation happens once and never after
  // closing.
  if (m_created || m_closing) return;
  if (!RuntimeReady()) {
    m_retryTimer->start();
    return;
  }
  m_view = new QWebEngineView(this);
  // The page is a child of the view and the bridge a child of the page, so they go together.
  m_page = new TCallPage(BrowserRuntime()->Profile(), m_view);
  m_page->setBackgroundColor(QColor(0x15, 0x17, 0x24));
  auto *bridge = new TPageBridge(m_page);
  connect(bridge, &TPageBridge::messageReceived, this, &TCallView::OnWebMessage);
  connect(m_page, &QWebEnginePage::loadFinished, this, &TCallView::OnLoadFinished);
  m_view->setPage(m_page);
  layout()->addWidget(m_view);
  AfterCreated();
}

void TCallView::AfterCreated() {
  m_created = true;
  if (m_closing) return;
  // Delivers a Start made while the runtime was not yet ready.
  if (!m_pendingStart.isEmpty()) NavigateToPage();
}

void TCallView::NavigateToPage() { m_page->setUrl(QUrl(PageAddress())); }

void TCallView::Start(const QString &configJson) {
  if (m_closing) return;
  m_pendingStart = configJson;
  // Navigating again even when created loads the page afresh for each meeting.
  if (m_created)
    NavigateToPage();
  else
    TryCreateBrowser();
}

void TCallView::Clear() {
  m_pendingStart.clear();
  if (m_created && !m_closing) m_page->setUrl(QUrl(QStringLiteral("about:blank")));
}

void TCallView::OnLoadFinished() {
  if (m_pendingStart.isEmpty()) return;
  // Only a completed load of the page address delivers; a failed load keeps it pending.
  const QString address = PageAddress();
  // Prefix check: after Clear the loaded url is about:blank, which does not match, so the
  // configuration waits; once sent it is dropped, so later reloads do not restart the meeting.
  if (m_page->url().toString().left(address.size()) != address) return;
  RunScript(PageCommand::Start(m_pendingStart));
  m_pendingStart.clear();
}

void TCallView::RunScript(const QString &script) {
  if (m_created && !m_closing) m_page->runJavaScript(script);
}

void TCallView::Leave() { RunScript(PageCommand::Leave()); }
void TCallView::SetMic(bool on) { RunScript(PageCommand::SetMic(on)); }
void TCallView::SetCam(bool on) { RunScript(PageCommand::SetCam(on)); }
void TCallView::SetMirror(bool on) { RunScript(PageCommand::SetMirror(on)); }
void TCallView::SlowDown() { RunScript(PageCommand::SlowDown()); }
void TCallView::ReportStats() { RunScript(PageCommand::ReportStats()); }

void TCallView::CallPage(const QString &name, const QString &argument) {
  RunScript(PageCommand::CallPage(name, argument));
}

void TCallView::OnWebMessage(const QString &message) {
  // Messages are dropped while the page shows anything outside the allowed addresses.
  if (!m_page || !IsAllowedAddress(m_page->url().toString())) return;
  WriteLog(m_logTag + "PVEVENT " + message);
  // Parsing without exceptions: malformed text is logged above but yields no event, and a missing
  // or non-string type becomes an empty type.
  const auto data = nlohmann::json::parse(message.toStdString(), nullptr, false);
  if (data.is_discarded() || !data.is_object() || !m_onPageEvent) return;
  const auto type = data.find("type");
  const QString eventType = type != data.end() && type->is_string()
                                ? QString::fromStdString(type->get<std::string>())
                                : QString();
  m_onPageEvent(this, eventType, data);
}

void TCallView::CloseBrowser() {
  // From here on Start, creation and every script command do nothing; the closed handler runs
  // synchronously.
  m_closing = true;
  m_retryTimer->stop();
  WriteLog("SHUTDOWN CloseBrowser created=" + LogBool(m_created));
  m_closed = true;
  if (m_onBrowserClosed) m_onBrowserClosed(this);
}
