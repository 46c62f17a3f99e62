/*
 * Builds the borderless presentation window around a TCallView and places it on a chosen monitor.
 * ShowOnMonitor makes it full-screen and starts the call page with the given configuration.
 * HidePresentation and CloseBrowser stop the statistics timer first. Closing is refused until the
 * call view reports its browser closed, and that report is passed on to the owner's handler.
 */
#include "beamerform.h"

#include "callview.h"
#include "environment.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

TBeamerForm::TBeamerForm(QWidget *owner) : QWidget(owner, Qt::Window | Qt::FramelessWindowHint) {
  setWindowTitle(QStringLiteral("Palaverium – Beamer"));
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor(0x15, 0x17, 0x17));
  setPalette(palette);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_callView = new TCallView(this);
  m_callView->SetLogTag(QStringLiteral("BEAMER "));
  // An empty page-event handler, because the presentation window acts on none of its page's
  // events.
  m_callView->SetPageEventHandler([](TCallView *, const QString &, const nlohmann::json &) {});
  m_callView->SetBrowserClosedHandler([this](TCallView *) { OnBrowserClosed(); });
  layout->addWidget(m_callView);

  m_statsTimer = new QTimer(this);
  // While active, the timer runs the call view's ReportStats every 3 seconds.
  m_statsTimer->setInterval(3000);
  connect(m_statsTimer, &QTimer::timeout, m_callView, &TCallView::ReportStats);
}

void TBeamerForm::ShowOnMonitor(int monitorIndex, const QString &configJson) {
  const QList<QScreen *> screens = QGuiApplication::screens();
  // With no screens at all, the screen step is skipped and the window shows with its current
  // geometry.
  if (monitorIndex < 0 || monitorIndex >= screens.size()) monitorIndex = 0;
  if (!screens.isEmpty()) {
    QScreen *screen = screens[monitorIndex];
    setScreen(screen);
    setGeometry(screen->geometry());
  }
  show();
  // The geometry is set before going full-screen, so full-screen happens on the chosen monitor.
  setWindowState(windowState() | Qt::WindowFullScreen);
  m_callView->Start(configJson);
  // The statistics only serve the log.
  if (TestFlag("LOG"))
    m_statsTimer->start();
  else
    m_statsTimer->stop();
}

void TBeamerForm::HidePresentation() {
  m_statsTimer->stop();
  m_callView->Leave();
  m_callView->Clear();
  hide();
}

void TBeamerForm::CloseBrowser() {
  m_statsTimer->stop();
  m_callView->CloseBrowser();
}

void TBeamerForm::OnBrowserClosed() {
  m_browserClosed = true;
  if (m_onBrowserClosed) m_onBrowserClosed(this);
}

void TBeamerForm::closeEvent(QCloseEvent *event) {
  // Before the browser has closed, every close request is ignored, so the window can only be
  // hidden.
  if (m_browserClosed)
    event->accept();
  else
    event->ignore();
}

QString MonitorLabel(int index, const QSize &size, bool primary) {
  QString label = QStringLiteral("Bildschirm %1 (%2×%3)")
                      .arg(QString::number(index + 1), QString::number(size.width()),
                           QString::number(size.height()));
  if (primary) label += QStringLiteral(" – Hauptbildschirm");
  return label;
}
