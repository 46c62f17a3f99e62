#pragma once

#include "closingsequence.h"
#include "settings.h"

#include <QWidget>

class QTimer;
class TCallView;

// The client's main window: owns the settings copy, the version fingerprint and the call view.
class TMainForm final : public QWidget {
  Q_OBJECT
 public:
  explicit TMainForm(QWidget *parent = nullptr);
  ~TMainForm() override;

  TCallView *CallView() const { return m_callView; }
  QString Fingerprint() const { return m_fingerprint; }

 protected:
  void closeEvent(QCloseEvent *event) override;

 private:
  void OnAutomationTick();

  TClientSettings m_settings;
  QString m_fingerprint;
  TCallView *m_callView = nullptr;
  QTimer *m_automationTimer = nullptr;
  qint64 m_automationTicks = 0;
  TClosingSequence m_closing;
};
