#include "mainform.h"

#include "callview.h"
#include "clientrole.h"
#include "environment.h"
#include "fingerprint.h"
#include "log.h"
#include "programfiles.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>
#include <QVBoxLayout>

TMainForm::TMainForm(QWidget *parent)
    : QWidget(parent),
      m_closing({[this] { m_callView->CloseBrowser(); },
                 [this] { return m_callView->IsClosed(); },
                 [this] { QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); }}) {
  m_settings = LoadSettings();
  CleanUpLeftovers();
  try {
    m_fingerprint = ComputeFingerprint(ProgramFolder(), ProgramFileList());
  } catch (const TFingerprintError &) {
    // Without a fingerprint the server decides; an empty clientHash is still a valid join.
  }
  setWindowTitle("Palaverium – " + ClientRoleLabel(ClientRole()));
  resize(1100, 720);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_callView = new TCallView(this);
  m_callView->SetBrowserClosedHandler([this](TCallView *) { m_closing.BrowserClosed(); });
  layout->addWidget(m_callView);

  if (!TestVariable("CODE").isEmpty()) {
    m_automationTimer = new QTimer(this);
    m_automationTimer->setInterval(500);
    connect(m_automationTimer, &QTimer::timeout, this, &TMainForm::OnAutomationTick);
    m_automationTimer->start();
  }
}

TMainForm::~TMainForm() { SaveSettings(m_settings); }

void TMainForm::closeEvent(QCloseEvent *event) {
  if (m_closing.CloseQuery())
    event->accept();
  else
    event->ignore();
}

void TMainForm::OnAutomationTick() {
  ++m_automationTicks;
  const qint64 elapsedMs = 500 * m_automationTicks;
  if (!TestVariable("QUIT_AFTER").isEmpty() &&
      elapsedMs >= qint64(TestSeconds("QUIT_AFTER", 60)) * 1000) {
    m_automationTimer->stop();
    WriteLog("TESTQUIT");
    close();
  }
}
