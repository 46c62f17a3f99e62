/*
 * Builds the client's window and keeps it in step with the meeting. The join panel's action starts
 * a meeting, and page events then reach the window through m_dispatch, which updates m_state and
 * calls back the sink methods this class implements. The window owns the settings, the meeting
 * state, the dispatcher and the closing sequence by value, and the automation schedule through a
 * unique pointer. Every control pointer starts as nullptr, and per the class comment, the role
 * decides which of them ever get a widget.
 */
#pragma once

#include "automationschedule.h"
#include "closingsequence.h"
#include "meetingstate.h"
#include "pageeventdispatch.h"
#include "settings.h"

#include <QWidget>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;
class QVBoxLayout;
class TBeamerForm;
class TCallView;

// The client's main window: the join panel while no meeting runs, the meeting panel with the
// page and the role's controls while one runs, and the message line below both. One class
// serves all three roles; the role fixed at start-up decides which controls exist.
class TMainForm final : public QWidget, private TPageEventSink {
  Q_OBJECT
 public:
  explicit TMainForm(QWidget *parent = nullptr);
  ~TMainForm() override;

  TCallView *CallView() const { return m_callView; }
  TBeamerForm *BeamerForm() const { return m_beamer; }
  QString Fingerprint() const { return m_fingerprint; }

 protected:
  void closeEvent(QCloseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void moveEvent(QMoveEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  // Names the two panels that SwitchPanel chooses between. The message line belongs to neither
  // panel.
  enum class TPanel { Join, Meeting };

  // Construction
  QWidget *BuildJoinPanel();
  QWidget *BuildMeetingPanel();
  QWidget *BuildControlBar();
  QWidget *BuildGuestBar();
  QWidget *BuildSideColumn();
  QWidget *BuildGuestDevicePanel();
  QWidget *BuildHallDevicePanel();
  void BuildSpeakingTimePanel(QVBoxLayout *column);
  void FillPresentationMonitors();
  void SetUpAutomation();

  void SwitchPanel(TPanel target);

  // Joining and leaving
  void JoinAction();
  void StartMeeting(const QString &name, const QString &code);
  QString StartConfiguration(const QString &name, const QString &code, const QString &roleId,
                             bool devicesWanted) const;
  void OnStatisticsTick();
  void OnReactionClicked(int index);
  void OnLeaveClicked();

  // Control bar and presentation screen
  void ToggleMicrophone();
  void ToggleCamera();
  void RefreshMediaCaptions();
  void OnMirrorClicked();
  void ShowPresentationWindow();
  void HidePresentationWindow();
  void OnPresentationBoxClicked(bool ticked);
  void OnMonitorChanged(int index);
  void ShowSpeakingTime(qint64 seconds);

  void OnAutomationTick();
  void RequestCloseAgain();

  // TPageEventSink
  void ShowMessage(const QString &text) override;
  void ShowErrorDialog(const QString &text) override;
  void SetStatusLine(const QString &text) override;
  void SetInputsLabel(const QString &text) override;
  void SetRoutingLabel(const QString &text) override;
  void SetHallLanguageLabel(const QString &text) override;
  QString InterpreterOutputDeviceText() const override;
  QString InterpreterHallDeviceText() const override;
  void ApplyDevices(const nlohmann::json &event) override;
  void ApplyRoster(const nlohmann::json &participants) override;
  void ApplyStatistics(const nlohmann::json &peers) override;
  void RefreshTimerButton() override;
  void RefreshHandButton() override;
  void RaiseHand() override;
  void ShowPresentationIfTicked() override;
  void QueueTargetLanguageStep() override;
  void QueueOfferUpdate() override;
  void MeetingEnded() override;

  TClientSettings m_settings;
  TMeetingState m_state;
  // The dispatcher keeps references to m_state and to this window as its sink. Members are
  // initialised in declaration order, so m_state must stay declared above this line for the
  // referenced state to be constructed first.
  TPageEventDispatch m_dispatch{m_state, *this};
  TClosingSequence m_closing;
  QString m_fingerprint;
  QString m_presentationConfig;
  int m_reactionCounter = 0;

  // Join panel
  QWidget *m_joinPanel = nullptr;
  QLineEdit *m_nameField = nullptr;
  QLineEdit *m_codeField = nullptr;
  QComboBox *m_hallLanguageChooser = nullptr;  // hall client
  QPushButton *m_joinButton = nullptr;

  // Meeting panel
  QWidget *m_meetingPanel = nullptr;
  TCallView *m_callView = nullptr;
  QPushButton *m_micButton = nullptr;
  QPushButton *m_camButton = nullptr;
  QCheckBox *m_mirrorBox = nullptr;
  QPushButton *m_slowDownButton = nullptr;  // interpreter client
  QLabel *m_statusLine = nullptr;
  QPushButton *m_handButton = nullptr;  // guest client
  QWidget *m_reactionBar = nullptr;     // guest client
  QList<QPushButton *> m_reactionButtons;
  QListWidget *m_participantList = nullptr;

  // Device panel (guest and hall clients)
  QComboBox *m_hallSpeakerChooser = nullptr;
  QComboBox *m_micChooser = nullptr;
  QComboBox *m_camChooser = nullptr;
  QComboBox *m_speakerChooser = nullptr;
  QComboBox *m_selfPositionChooser = nullptr;
  QComboBox *m_interpreterDeviceChooser = nullptr;
  QComboBox *m_interpreterHallChooser = nullptr;
  QComboBox *m_interpreterOutputChooser = nullptr;
  QLabel *m_hallLanguageLabel = nullptr;
  QLabel *m_inputsLabel = nullptr;
  QLabel *m_routingLabel = nullptr;
  QComboBox *m_floorChooser = nullptr;
  QLineEdit *m_speakingTimeEntry = nullptr;
  QPushButton *m_timerButton = nullptr;
  QComboBox *m_monitorChooser = nullptr;
  QCheckBox *m_presentationBox = nullptr;

  QLabel *m_messageLine = nullptr;
  QTimer *m_statsTimer = nullptr;
  QTimer *m_automationTimer = nullptr;
  // Empty by default. The window owns the schedule and releases it when the window is destroyed.
  std::unique_ptr<TAutomationSchedule> m_automation;
  TBeamerForm *m_beamer = nullptr;  // created when first shown
};
