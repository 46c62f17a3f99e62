/*
 * Main window of the client: a join panel and a meeting panel stacked above a message line, with
 * one panel shown at a time. Joining checks the two fields, saves the settings, builds the start
 * JSON and hands it to the call view, whose page events go to m_dispatch. The hall client can also
 * open a presentation window on a chosen monitor, with its own display-role configuration. Closing
 * runs through TClosingSequence, so every hosted browser has closed before the window goes. A
 * non-empty CODE test variable drives the join and the meeting steps from a 500 ms schedule.
 */
#include "mainform.h"

#include "beamerform.h"
#include "browserruntime.h"
#include "callview.h"
#include "clientrole.h"
#include "environment.h"
#include "fingerprint.h"
#include "joinentries.h"
#include "languages.h"
#include "layouttables.h"
#include "log.h"
#include "pagecommands.h"
#include "pageeventtexts.h"
#include "presentationmonitor.h"
#include "programfiles.h"
#include "speakingtime.h"
#include "startconfigbuilder.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

// Start-up benchmarks time the window by these lines (QT_LOGGING_RULES=palaverium.window.debug=true).
Q_LOGGING_CATEGORY(lcWindow, "palaverium.window", QtWarningMsg)

namespace {

constexpr int kButtonWidth = 130;
constexpr int kButtonHeight = 34;
// Height of the guest and control bars; the 34-high buttons sit inside it.
constexpr int kBarHeight = 50;

// Each check reads the process role anew on each call.
bool HallClient() { return ClientRole() == TClientRole::crAdmin; }
bool GuestClient() { return ClientRole() == TClientRole::crGuest; }
bool InterpreterClient() { return ClientRole() == TClientRole::crInterpreter; }

void SetBold(QWidget *widget, bool bold = true) {
  QFont font = widget->font();
  font.setBold(bold);
  widget->setFont(font);
}

void SetGreyText(QWidget *widget) {
  QPalette palette = widget->palette();
  // Uses the disabled text colour as the normal window text, so the note looks grey while staying
  // enabled.
  palette.setColor(QPalette::WindowText, palette.color(QPalette::Disabled, QPalette::WindowText));
  widget->setPalette(palette);
}

// Stacked columns: each control docked below the one before, as wide as the column.
QLabel *StackLabel(QVBoxLayout *column, const QString &text, int above = 8,
                   const QString &name = {}) {
  auto *label = new QLabel(text);
  label->setObjectName(name);
  column->addSpacing(above);
  column->addWidget(label);
  return label;
}

QLabel *StackNote(QVBoxLayout *column, int above, const QString &name) {
  QLabel *label = StackLabel(column, {}, above, name);
  // Notes get their text later and wrap within the column's width.
  label->setWordWrap(true);
  SetGreyText(label);
  return label;
}

QComboBox *StackChooser(QVBoxLayout *column, const QString &caption, const QString &name) {
  StackLabel(column, caption, 6);
  auto *chooser = new QComboBox;
  chooser->setObjectName(name);
  chooser->setEditable(false);
  column->addWidget(chooser);
  return chooser;
}

QLineEdit *StackField(QVBoxLayout *column, const QString &placeholder, const QString &name) {
  auto *field = new QLineEdit;
  field->setObjectName(name);
  field->setPlaceholderText(placeholder);
  column->addSpacing(2);
  column->addWidget(field);
  return field;
}

// A stacked button spans the column less its margin of 4, plus extra space above.
QPushButton *StackButton(QVBoxLayout *column, const QString &caption, int extraAbove,
                         const QString &name) {
  auto *button = new QPushButton(caption);
  button->setObjectName(name);
  button->setFixedHeight(kButtonHeight);
  auto *margins = new QHBoxLayout;
  // Left and right margins are 4, and extraAbove adds to the top margin of 4; for example, 18
  // gives 22 above the join button.
  margins->setContentsMargins(4, 4 + extraAbove, 4, 4);
  margins->addWidget(button);
  column->addLayout(margins);
  return button;
}

QPushButton *BarButton(const QString &caption, const QString &name, int width = kButtonWidth) {
  auto *button = new QPushButton(caption);
  button->setObjectName(name);
  // Fixed width and height keep bar buttons alike: 130 wide unless a width is given, always 34
  // high.
  button->setFixedSize(width, kButtonHeight);
  return button;
}

// A bar along the bottom of the meeting panel and the row its controls go into.
QHBoxLayout *BarRow(QWidget *bar, const char *name) {
  bar->setObjectName(name);
  bar->setFixedHeight(kBarHeight);
  auto *row = new QHBoxLayout(bar);
  row->setContentsMargins(4, 0, 4, 0);
  row->setSpacing(8);
  return row;
}

QVBoxLayout *StackedColumn(QWidget *parent) {
  auto *column = new QVBoxLayout(parent);
  // No margins and no spacing, so every gap in a column comes from an explicit addSpacing.
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  return column;
}

}  // namespace

TMainForm::TMainForm(QWidget *parent)
    : QWidget(parent),
      m_closing({[this] {
                   // startClosing stops the statistics timer and closes each hosted browser. These
                   // lambdas run only later, once the constructor has created the call view and
                   // the timer.
                   m_statsTimer->stop();
                   // The presentation browser is closed only if that window was ever made, and
                   // allBrowsersClosed likewise counts it only when it exists.
                   if (m_beamer) m_beamer->CloseBrowser();
                   m_callView->CloseBrowser();
                 },
                 [this] { return m_callView->IsClosed() && (!m_beamer || m_beamer->IsBrowserClosed()); },
                 [this] { RequestCloseAgain(); }}) {
  setWindowTitle("Palaverium – " + ClientRoleLabel(ClientRole()));
  // The hall window is taller (850 against 700) to fit its longer device panel.
  resize(1100, HallClient() ? 850 : 700);
  // Centres on the primary screen's free area; without a primary screen the window keeps its
  // position.
  if (const QScreen *screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());

  // Settings must be loaded before the panels are built, since the builders read mirror, self
  // position, hall language, monitor and speaking time from them.
  m_settings = LoadSettings();
  CleanUpLeftovers();
  try {
    // Fingerprints only the executable's own file, as listed by ProgramFileList.
    m_fingerprint = ComputeFingerprint(ProgramFolder(), ProgramFileList());
  } catch (const TFingerprintError &) {
    // Without a fingerprint the server decides; an empty clientHash is still a valid join.
  }

  m_messageLine = new QLabel;
  m_messageLine->setObjectName("messageLine");
  m_messageLine->setContentsMargins(6, 6, 6, 6);
  // One text line plus the 6 + 6 margins. The line thus keeps its height while empty, and the
  // layout does not jump when a message appears.
  m_messageLine->setMinimumHeight(m_messageLine->fontMetrics().height() + 12);

  auto *root = StackedColumn(this);
  m_joinPanel = BuildJoinPanel();
  // Creates m_callView, which the close hooks and the move and resize handlers use.
  m_meetingPanel = BuildMeetingPanel();
  m_meetingPanel->hide();
  root->addWidget(m_joinPanel, 1);
  root->addWidget(m_meetingPanel, 1);
  root->addWidget(m_messageLine);

  m_statsTimer = new QTimer(this);
  m_statsTimer->setInterval(3000);
  connect(m_statsTimer, &QTimer::timeout, this, &TMainForm::OnStatisticsTick);

  m_nameField->setText(m_settings.pseudonym);
  // A saved pseudonym leaves only the code to type, so the focus set next goes to the code field.
  SwitchPanel(TPanel::Join);
  (m_settings.pseudonym.isEmpty() ? m_nameField : m_codeField)->setFocus();
  // Comes last, so the fields exist. With the CODE test variable set, it overwrites the name just
  // filled in.
  SetUpAutomation();
}

// Settings are saved once more as the window goes.
TMainForm::~TMainForm() { SaveSettings(m_settings); }

// ---- Construction ------------------------------------------------------------------------

QWidget *TMainForm::BuildJoinPanel() {
  auto *panel = new QWidget;
  panel->setObjectName("joinPanel");
  auto *centre = new QVBoxLayout(panel);

  auto *box = new QWidget;
  box->setObjectName("joinBox");
  // The hall's box is taller to fit the new-meet note and the language chooser.
  box->setFixedSize(380, HallClient() ? 480 : 420);
  centre->addWidget(box, 0, Qt::AlignCenter);
  auto *column = StackedColumn(box);

  QLabel *title = StackLabel(column, QStringLiteral("Palaverium"), 8);
  QFont titleFont = title->font();
  titleFont.setBold(true);
  titleFont.setPixelSize(22);
  title->setFont(titleFont);
  StackLabel(column, ClientRoleLabel(ClientRole()) + "-Client", 0);

  StackLabel(column, HallClient() ? QStringLiteral("Veranstaltungsname") : QStringLiteral("Dein Pseudonym"));
  m_nameField = StackField(column,
                           HallClient() ? QStringLiteral("so sehen die anderen den Saal")
                                        : QStringLiteral("so sehen dich die anderen"),
                           "nameField");
  StackLabel(column, QStringLiteral("Zugangscode"));
  m_codeField = StackField(column, QStringLiteral("für alle im Meet derselbe"), "codeField");
  // Return in either field is caught by eventFilter and joins.
  for (QLineEdit *field : {m_nameField, m_codeField}) field->installEventFilter(this);

  if (HallClient()) {
    StackNote(column, 8, "newMeetHint")->setText(QStringLiteral("Ein neuer Zugangscode eröffnet ein neues Meet."));
    m_hallLanguageChooser = StackChooser(column, QStringLiteral("Sprache des Saals (beim Eröffnen)"),
                                         "hallLanguageChooser");
    for (const QString &code : LanguageCodes()) m_hallLanguageChooser->addItem(LanguageLabel(code));
    // An unknown saved language gives indexOf -1, which is clamped to the first entry.
    m_hallLanguageChooser->setCurrentIndex(
        std::max<int>(0, LanguageCodes().indexOf(m_settings.hallLanguage)));
  }

  m_joinButton = StackButton(column,
                             HallClient() ? QStringLiteral("Meet eröffnen / beitreten")
                                          : QStringLiteral("Beitreten"),
                             18, "joinButton");
  m_joinButton->setDefault(true);
  connect(m_joinButton, &QPushButton::clicked, this, &TMainForm::JoinAction);
  QPushButton *closeButton = StackButton(column, QStringLiteral("Schließen"), 8, "closeButton");
  connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
  column->addStretch(1);
  return panel;
}

QWidget *TMainForm::BuildMeetingPanel() {
  auto *panel = new QWidget;
  panel->setObjectName("meetingPanel");
  auto *rows = StackedColumn(panel);

  auto *content = new QHBoxLayout;
  content->setContentsMargins(0, 0, 0, 0);
  content->setSpacing(0);
  m_callView = new TCallView;
  m_callView->SetPageEventHandler(
      [this](TCallView *, const QString &type, const nlohmann::json &data) {
        // Only the "joined" event is logged, for the start-up benchmarks. Every event, that one
        // included, goes on to the dispatcher.
        if (type == QLatin1String("joined")) qCDebug(lcWindow) << "joined";
        m_dispatch.Dispatch(type, data);
      });
  // The call view and any presentation window both report here, and the closing sequence waits for
  // all of them.
  m_callView->SetBrowserClosedHandler([this](TCallView *) { m_closing.BrowserClosed(); });
  content->addWidget(m_callView, 1);
  auto *sideMargin = new QVBoxLayout;
  sideMargin->setContentsMargins(6, 6, 6, 6);
  sideMargin->addWidget(BuildSideColumn());
  content->addLayout(sideMargin);

  rows->addLayout(content, 1);
  // Only guests get the hand and reaction bar, placed above the control bar.
  if (GuestClient()) rows->addWidget(BuildGuestBar());
  rows->addWidget(BuildControlBar());
  return panel;
}

QWidget *TMainForm::BuildControlBar() {
  auto *bar = new QWidget;
  QHBoxLayout *row = BarRow(bar, "controlBar");

  m_micButton = BarButton({}, "micButton");
  connect(m_micButton, &QPushButton::clicked, this, &TMainForm::ToggleMicrophone);
  m_camButton = BarButton({}, "camButton");
  connect(m_camButton, &QPushButton::clicked, this, &TMainForm::ToggleCamera);
  m_mirrorBox = new QCheckBox(QStringLiteral("Video spiegeln"));
  m_mirrorBox->setObjectName("mirrorBox");
  m_mirrorBox->setChecked(m_settings.mirror);
  connect(m_mirrorBox, &QCheckBox::clicked, this, &TMainForm::OnMirrorClicked);
  row->addWidget(m_micButton);
  row->addWidget(m_camButton);
  row->addSpacing(4);
  row->addWidget(m_mirrorBox);
  // m_slowDownButton stays null for other roles, and OnStatisticsTick checks it before the
  // automated slow-down.
  if (InterpreterClient()) {
    m_slowDownButton = BarButton(QStringLiteral("Zu schnell!"), "slowDownButton");
    SetBold(m_slowDownButton);
    connect(m_slowDownButton, &QPushButton::clicked, m_callView, &TCallView::SlowDown);
    row->addWidget(m_slowDownButton);
  }

  m_statusLine = new QLabel;
  m_statusLine->setObjectName("statusLine");
  m_statusLine->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  row->addSpacing(4);
  row->addWidget(m_statusLine, 1);

  QPushButton *leave = BarButton(QStringLiteral("Verlassen"), "leaveButton");
  connect(leave, &QPushButton::clicked, this, &TMainForm::OnLeaveClicked);
  row->addWidget(leave);
  return bar;
}

QWidget *TMainForm::BuildGuestBar() {
  auto *bar = new QWidget;
  QHBoxLayout *row = BarRow(bar, "guestBar");

  m_handButton = BarButton(QStringLiteral("✋ Wortmeldung"), "handButton", 230);
  row->addWidget(m_handButton);

  m_reactionBar = new QWidget;
  m_reactionBar->setObjectName("reactionBar");
  auto *reactions = new QHBoxLayout(m_reactionBar);
  reactions->setContentsMargins(0, 0, 0, 0);
  reactions->setSpacing(8);
  for (int index = 0; index < Reactions().size(); ++index) {
    const TReaction &reaction = Reactions()[index];
    QPushButton *button = BarButton(reaction.caption, "reactionButton", 64);
    QFont font = button->font();
    font.setPointSize(16);
    button->setFont(font);
    button->setToolTip(reaction.hint);
    // The button's index is stored as the reactionIndex property and captured by the click
    // handler, which passes it to OnReactionClicked.
    button->setProperty("reactionIndex", index);
    connect(button, &QPushButton::clicked, this, [this, index] { OnReactionClicked(index); });
    reactions->addWidget(button);
    m_reactionButtons << button;
  }
  row->addWidget(m_reactionBar);
  row->addStretch(1);
  return bar;
}

QWidget *TMainForm::BuildSideColumn() {
  auto *side = new QWidget;
  side->setObjectName("sideColumn");
  side->setFixedWidth(300);
  auto *column = StackedColumn(side);

  auto *heading = new QLabel(QStringLiteral("Teilnehmer"));
  SetBold(heading);
  column->addWidget(heading);
  column->addSpacing(4);
  m_participantList = new QListWidget;
  m_participantList->setObjectName("participantList");
  column->addWidget(m_participantList, 1);

  // The interpreter has no device panel, so its device choosers and labels stay null; the setters
  // below check for that.
  if (InterpreterClient()) return side;
  auto *devicePanel = new QScrollArea;
  devicePanel->setObjectName("devicePanel");
  devicePanel->setFrameShape(QFrame::NoFrame);
  devicePanel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  devicePanel->setWidgetResizable(true);
  // The hall panel is 680 high and the guest panel 330; the scroll area keeps a taller panel
  // reachable.
  devicePanel->setFixedHeight(HallClient() ? 680 : 330);
  devicePanel->setWidget(HallClient() ? BuildHallDevicePanel() : BuildGuestDevicePanel());
  column->addWidget(devicePanel);
  return side;
}

QWidget *TMainForm::BuildGuestDevicePanel() {
  auto *panel = new QWidget;
  auto *column = StackedColumn(panel);
  SetBold(StackLabel(column, QStringLiteral("Deine Geräte"), 12));
  m_camChooser = StackChooser(column, QStringLiteral("Deine Kamera"), "camChooser");
  m_micChooser = StackChooser(column, QStringLiteral("Dein Mikrofon"), "micChooser");
  m_speakerChooser = StackChooser(column, QStringLiteral("Dein Lautsprecher"), "speakerChooser");
  m_selfPositionChooser =
      StackChooser(column, QStringLiteral("Dein Video im Fenster"), "selfPositionChooser");
  for (const QString &code : SelfPositionCodes()) m_selfPositionChooser->addItem(SelfPositionLabel(code));
  // An unknown saved position clamps to index 0, which is "bottom-right".
  m_selfPositionChooser->setCurrentIndex(
      std::max<int>(0, SelfPositionCodes().indexOf(m_settings.selfPosition)));
  m_inputsLabel = StackNote(column, 8, "inputsLabel");
  column->addStretch(1);
  return panel;
}

QWidget *TMainForm::BuildHallDevicePanel() {
  auto *panel = new QWidget;
  auto *column = StackedColumn(panel);
  SetBold(StackLabel(column, QStringLiteral("Saalkonfiguration"), 12));
  m_hallLanguageLabel = StackLabel(column, {}, 8, "hallLanguageLabel");
  m_hallSpeakerChooser = StackChooser(column, QStringLiteral("Saal-Lautsprecher"), "hallSpeakerChooser");
  // Both device panels set m_micChooser and m_camChooser, so the rest of the window finds them
  // whatever the role.
  m_micChooser = StackChooser(column, QStringLiteral("Saal-Mikrofon"), "micChooser");
  m_camChooser = StackChooser(column, QStringLiteral("Saal-Kamera"), "camChooser");
  m_inputsLabel = StackNote(column, 8, "inputsLabel");
  m_interpreterDeviceChooser =
      StackChooser(column, QStringLiteral("Übersetzer-Ausgabegerät"), "interpreterDeviceChooser");
  m_interpreterHallChooser =
      StackChooser(column, QStringLiteral("Übersetzer-Saal-Lautsprecher"), "interpreterHallChooser");
  m_interpreterOutputChooser = StackChooser(column, QStringLiteral("Übersetzer auf diesem Ausgang (live)"),
                                            "interpreterOutputChooser");
  m_routingLabel = StackLabel(column, {}, 8, "routingLabel");
  m_routingLabel->setWordWrap(true);
  m_floorChooser = StackChooser(column, QStringLiteral("Wort erteilt an"), "floorChooser");
  BuildSpeakingTimePanel(column);

  m_monitorChooser = StackChooser(column, QStringLiteral("Beamer-Bildschirm"), "monitorChooser");
  FillPresentationMonitors();
  // activated fires only on a user's choice, so the index set in FillPresentationMonitors is not
  // saved back as a change.
  connect(m_monitorChooser, qOverload<int>(&QComboBox::activated), this, &TMainForm::OnMonitorChanged);
  m_presentationBox = new QCheckBox(QStringLiteral("Beamer-Fenster anzeigen"));
  m_presentationBox->setObjectName("presentationBox");
  connect(m_presentationBox, &QCheckBox::clicked, this, &TMainForm::OnPresentationBoxClicked);
  column->addSpacing(6);
  column->addWidget(m_presentationBox);
  column->addStretch(1);
  return panel;
}

void TMainForm::BuildSpeakingTimePanel(QVBoxLayout *column) {
  StackLabel(column, QStringLiteral("Redezeit (Min:Sek)"), 6);
  auto *rowWidget = new QWidget;
  rowWidget->setObjectName("speakingTimePanel");
  rowWidget->setFixedHeight(kButtonHeight);
  auto *row = new QHBoxLayout(rowWidget);
  row->setContentsMargins(0, 4, 4, 4);
  row->setSpacing(8);

  m_speakingTimeEntry = new QLineEdit;
  m_speakingTimeEntry->setObjectName("speakingTimeEntry");
  m_speakingTimeEntry->setFixedWidth(70);
  m_speakingTimeEntry->setAlignment(Qt::AlignCenter);
  m_speakingTimeEntry->setToolTip(
      QStringLiteral("Minuten:Sekunden, z. B. 5:00 oder 2:30; nur eine Zahl = Minuten"));
  row->addWidget(m_speakingTimeEntry);
  for (const auto &[caption, step] :
       {std::pair{QStringLiteral("−10 s"), -10}, std::pair{QStringLiteral("+10 s"), 10}}) {
    auto *button = new QPushButton(caption);
    button->setObjectName("stepButton");
    button->setFixedWidth(56);
    // Each step button carries its step of -10 or +10 seconds in the "step" property.
    button->setProperty("step", step);
    row->addWidget(button);
  }
  row->addSpacing(4);
  m_timerButton = new QPushButton(QStringLiteral("Start"));
  m_timerButton->setObjectName("timerButton");
  row->addWidget(m_timerButton, 1);
  column->addWidget(rowWidget);

  // Shows the saved speaking time after clamping; a value outside the range is saved back clamped.
  ShowSpeakingTime(m_settings.speakingTime);
  // No meeting is running yet, so the button starts disabled and reads "Start".
  RefreshTimerButton();
}

void TMainForm::FillPresentationMonitors() {
  const QList<QScreen *> screens = QGuiApplication::screens();
  QList<bool> primary;
  for (int i = 0; i < screens.size(); ++i) {
    QScreen *screen = screens[i];
    primary << (screen == QGuiApplication::primaryScreen());
    // The label shows physical pixels; for example, a 1280×720 screen at ratio 1.5 is listed as
    // 1920×1080.
    m_monitorChooser->addItem(MonitorLabel(i, screen->size() * screen->devicePixelRatio(), primary.last()));
  }
  // Starts on the saved monitor if it still exists, else on a secondary one, as the monitor tests
  // show.
  m_monitorChooser->setCurrentIndex(PresentationMonitorIndex(m_settings.beamerMonitor, primary));
}

void TMainForm::SetUpAutomation() {
  const QString code = TestVariable("CODE");
  // Without the CODE test variable the window runs with no automation, and m_automation stays
  // empty.
  if (code.isEmpty()) return;
  m_nameField->setText(TestVariable("PSEUDONYM"));
  m_codeField->setText(code);
  // Actions in TActions order: unmap the interpreter, start the timer, stop the timer, take the
  // floor, join through JoinAction with the button's checks, and quit.
  m_automation = std::make_unique<TAutomationSchedule>(TAutomationSchedule::TActions{
      [this] { m_callView->CallPage(PageFunction::SetInterpreterOutput, {}); },
      [this](int seconds) {
        // Shows the clamped time first, then sends that clamped value from m_settings rather than
        // the raw seconds.
        ShowSpeakingTime(seconds);
        m_callView->CallPage(PageFunction::StartFloorTimer, QString::number(m_settings.speakingTime));
      },
      [this] { m_callView->CallPage(PageFunction::StopFloorTimer, {}); },
      [this] { m_callView->CallPage(PageFunction::SetFloor, {}); },
      [this] { JoinAction(); },
      [this] {
        // Stops the ticks before closing, so quitting is not repeated while the closing handshake
        // waits for the browsers.
        m_automationTimer->stop();
        WriteLog("TESTQUIT");
        close();
      }});
  m_automationTimer = new QTimer(this);
  m_automationTimer->setInterval(TAutomationSchedule::kIntervalMs);
  connect(m_automationTimer, &QTimer::timeout, this, &TMainForm::OnAutomationTick);
  m_automationTimer->start();
}

void TMainForm::OnAutomationTick() {
  // floorHeld is true whenever any floor holder id is set.
  m_automation->Tick({m_state.inMeeting, !m_state.floorHolderId.isEmpty(), RuntimeReady()});
}

// ---- Screens, keys, window messages ------------------------------------------------------

void TMainForm::SwitchPanel(TPanel target) {
  m_joinPanel->setVisible(target == TPanel::Join);
  m_meetingPanel->setVisible(target == TPanel::Meeting);
  // While the window is hidden no focus is set here, which is why the constructor sets its own.
  if (target == TPanel::Join && isVisible())
    (m_nameField->text().isEmpty() ? m_nameField : m_codeField)->setFocus();
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event) {
  // Return in the name or code field joins; the key goes no further.
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Returning true ends the key's handling at the field.
      JoinAction();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TMainForm::keyPressEvent(QKeyEvent *event) {
  // The join button is the window's default button.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_joinPanel->isVisible()) {
    m_joinButton->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TMainForm::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Queued to the event loop, so the benchmark line comes after the show has been handled.
  QTimer::singleShot(0, this, [] { qCDebug(lcWindow) << "window shown"; });
}

void TMainForm::moveEvent(QMoveEvent *event) {
  QWidget::moveEvent(event);
  // Both moves and resizes are reported to the call view.
  m_callView->ParentMoved();
}

void TMainForm::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  m_callView->ParentMoved();
}

void TMainForm::closeEvent(QCloseEvent *event) {
  // The first query is refused and starts closing the browsers. The window closes on a later
  // query, once they have all closed.
  if (m_closing.CloseQuery())
    event->accept();
  else
    event->ignore();
}

void TMainForm::RequestCloseAgain() {
  // Qt ignores a close() nested in closeEvent, so the second request follows the first. A
  // window that a quick second request already closed is not asked again.
  QMetaObject::invokeMethod(
      this, [this] { if (isVisible()) close(); }, Qt::QueuedConnection);
}

// ---- Joining and leaving -----------------------------------------------------------------

void TMainForm::JoinAction() {
  // Guards against a second join from Return, the button or automation while already in a meeting.
  if (m_state.inMeeting) return;
  // Before the browser runtime is ready, only a message is shown, and nothing is saved or changed.
  if (!RuntimeReady()) {
    ShowMessage(QStringLiteral("Chromium startet noch, bitte einen Moment ..."));
    return;
  }
  const TJoinEntries entries = CheckJoinEntries(m_nameField->text(), m_codeField->text(), HallClient());
  if (!entries.Valid()) {
    ShowMessage(entries.message);
    return;
  }
  // Only a valid name is saved as the pseudonym; for the hall it is the event name.
  m_settings.pseudonym = entries.name;
  if (HallClient())
    m_settings.hallLanguage = ChosenHallLanguage(m_hallLanguageChooser->currentIndex());
  SaveSettings(m_settings);
  StartMeeting(entries.name, entries.code);
}

void TMainForm::StartMeeting(const QString &name, const QString &code) {
  // Clicking rather than setChecked runs OnMirrorClicked, which saves the setting and tells the
  // call view.
  if (TestFlag("MIRROR") && !m_mirrorBox->isChecked()) m_mirrorBox->click();
  qCDebug(lcWindow) << "meeting started";
  m_state.meetingName = name;
  // The interpreter joins without devices, so its current mic and cam ids stay empty.
  const bool devicesWanted = !InterpreterClient();
  m_state.currentMicId = devicesWanted ? m_settings.microphone.id : QString();
  m_state.currentCamId = devicesWanted ? m_settings.camera.id : QString();
  m_state.micOn = true;
  m_state.camOn = true;
  m_state.joined = false;
  RefreshMediaCaptions();
  SetStatusLine(PageEventText::Connecting());
  ShowMessage({});
  // inMeeting is set before the view starts, and the statistics tick, reactions and automation all
  // check it.
  m_state.inMeeting = true;
  SwitchPanel(TPanel::Meeting);
  m_callView->Start(StartConfiguration(name, code, ClientRoleId(ClientRole()), devicesWanted));
  m_statsTimer->start();
  if (HallClient()) {
    // The presentation window joins as "Beamer" with the display role and no devices, under the
    // same code.
    m_presentationConfig = StartConfiguration(QStringLiteral("Beamer"), code, QStringLiteral("display"), false);
    // Shows nothing yet: the window opens once the server has confirmed the join.
    if (TestFlag("BEAMER") && !m_presentationBox->isChecked()) m_presentationBox->click();
  }
}

QString TMainForm::StartConfiguration(const QString &name, const QString &code, const QString &roleId,
                                      bool devicesWanted) const {
  TStartRequest request;
  request.name = name;
  request.code = code;
  request.roleId = roleId;
  request.devicesWanted = devicesWanted;
  request.mirror = m_mirrorBox->isChecked();
  // The chooser exists only for the hall, hence the role check.
  if (HallClient()) request.hallLanguage = ChosenHallLanguage(m_hallLanguageChooser->currentIndex());
  request.fingerprint = m_fingerprint;
  return BuildStartConfig(request, m_settings).ToJson();
}

void TMainForm::OnStatisticsTick() {
  if (!m_state.inMeeting) return;
  m_callView->ReportStats();
  // m_slowDownButton exists only for the interpreter, so only that role slows down automatically.
  if (TestFlag("SLOWDOWN") && m_slowDownButton) m_callView->SlowDown();
  if (TestFlag("REACT") && !m_reactionButtons.isEmpty()) {
    // Cycles through the reactions, one per 3 s tick. With three buttons, the counter values 0, 1,
    // 2, 3 send reactions 0, 1, 2, 0.
    OnReactionClicked(m_reactionCounter % m_reactionButtons.size());
    ++m_reactionCounter;
  }
}

void TMainForm::OnReactionClicked(int index) {
  // No reactions outside a meeting or while holding the floor, matching the hidden reaction bar.
  if (!m_state.inMeeting || m_state.ownFloor) return;
  m_callView->CallPage(PageFunction::React, Reactions()[index].kind);
}

void TMainForm::OnLeaveClicked() {
  // Leaves the page first, then lets the dispatcher end the meeting.
  m_callView->Leave();
  m_dispatch.EndMeeting();
}

void TMainForm::MeetingEnded() {
  m_statsTimer->stop();
  m_participantList->clear();
  RefreshHandButton();
  RefreshTimerButton();
  m_callView->Clear();
  // The presentation window is hidden but kept for a later meeting.
  HidePresentationWindow();
  // While closing, the window goes away without flashing the join panel.
  if (!m_closing.CloseRequested()) SwitchPanel(TPanel::Join);
}

// ---- Control bar and presentation screen -------------------------------------------------

void TMainForm::ToggleMicrophone() {
  m_state.micOn = !m_state.micOn;
  m_callView->SetMic(m_state.micOn);
  RefreshMediaCaptions();
}

void TMainForm::ToggleCamera() {
  m_state.camOn = !m_state.camOn;
  m_callView->SetCam(m_state.camOn);
  RefreshMediaCaptions();
}

void TMainForm::RefreshMediaCaptions() {
  m_micButton->setText("Mikrofon: " + OnOffWord(m_state.micOn));
  m_camButton->setText("Kamera: " + OnOffWord(m_state.camOn));
}

void TMainForm::OnMirrorClicked() {
  m_settings.mirror = m_mirrorBox->isChecked();
  SaveSettings(m_settings);
  m_callView->SetMirror(m_settings.mirror);
}

void TMainForm::ShowPresentationWindow() {
  // Opens only after the server confirmed the join, and never once closing has begun, so a closing
  // window gets no new browser.
  if (!m_state.inMeeting || !m_state.joined || m_closing.CloseRequested()) return;
  if (!m_beamer) {
    // Made once and kept as a child of this window. Its browser's close report feeds the same
    // closing sequence as the call view.
    m_beamer = new TBeamerForm(this);
    m_beamer->SetBrowserClosedHandler([this](TBeamerForm *) { m_closing.BrowserClosed(); });
  }
  m_beamer->ShowOnMonitor(m_monitorChooser->currentIndex(), m_presentationConfig);
}

void TMainForm::HidePresentationWindow() {
  if (m_beamer && m_beamer->isVisible()) m_beamer->HidePresentation();
}

void TMainForm::OnPresentationBoxClicked(bool ticked) {
  if (ticked)
    ShowPresentationWindow();
  else
    HidePresentationWindow();
}

void TMainForm::OnMonitorChanged(int index) {
  // The monitor choice is saved at once, even outside a meeting.
  m_settings.beamerMonitor = index;
  SaveSettings(m_settings);
  if (m_presentationBox->isChecked() && m_state.inMeeting) {
    // Hiding and then showing moves an open presentation window to the new monitor.
    HidePresentationWindow();
    ShowPresentationWindow();
  }
}

void TMainForm::ShowSpeakingTime(qint64 seconds) {
  const int clamped = ClampSpeakingTime(seconds);
  m_speakingTimeEntry->setText(SpeakingTimeText(clamped));
  // Saves only on a change, so showing the same time again writes no settings.
  if (clamped != m_settings.speakingTime) {
    m_settings.speakingTime = clamped;
    SaveSettings(m_settings);
  }
}

// ---- Page events -------------------------------------------------------------------------

void TMainForm::ShowMessage(const QString &text) { m_messageLine->setText(text); }

void TMainForm::ShowErrorDialog(const QString &text) {
  QMessageBox::critical(this, QStringLiteral("Palaverium"), text, QMessageBox::Ok);
}

void TMainForm::SetStatusLine(const QString &text) { m_statusLine->setText(text); }

void TMainForm::SetInputsLabel(const QString &text) {
  // The labels exist only for roles whose panel built them.
  if (m_inputsLabel) m_inputsLabel->setText(text);
}

void TMainForm::SetRoutingLabel(const QString &text) {
  if (m_routingLabel) m_routingLabel->setText(text);
}

void TMainForm::SetHallLanguageLabel(const QString &text) {
  if (m_hallLanguageLabel) m_hallLanguageLabel->setText(text);
}

QString TMainForm::InterpreterOutputDeviceText() const {
  // Gives empty text for clients without the hall panel.
  return m_interpreterDeviceChooser ? m_interpreterDeviceChooser->currentText() : QString();
}

QString TMainForm::InterpreterHallDeviceText() const {
  return m_interpreterHallChooser ? m_interpreterHallChooser->currentText() : QString();
}

void TMainForm::ApplyDevices(const nlohmann::json &) {}
void TMainForm::ApplyRoster(const nlohmann::json &) {}
void TMainForm::ApplyStatistics(const nlohmann::json &) {}

void TMainForm::RefreshTimerButton() {
  if (!m_timerButton) return;
  // Enabled only in a meeting while someone holds the floor.
  m_timerButton->setEnabled(m_state.inMeeting && !m_state.floorHolderId.isEmpty());
  m_timerButton->setText(m_state.timerRunning ? QStringLiteral("Stopp") : QStringLiteral("Start"));
}

void TMainForm::RefreshHandButton() {
  // The hand button exists only for guests, so other roles skip this.
  if (!m_handButton) return;
  // The reaction bar hides while the guest holds the floor.
  m_reactionBar->setVisible(!m_state.ownFloor);
  if (m_state.ownFloor)
    m_handButton->setText(QStringLiteral("🎤 Wort zurückgeben"));
  else if (m_state.ownHand)
    m_handButton->setText(QStringLiteral("Wortmeldung zurückziehen"));
  else
    m_handButton->setText(QStringLiteral("✋ Wortmeldung"));
  SetBold(m_handButton, m_state.ownFloor);
}

void TMainForm::RaiseHand() {
  // Only guests, who have the hand button, raise a hand.
  if (m_handButton) m_callView->CallPage(PageFunction::RaiseHand, QStringLiteral("1"));
}

void TMainForm::ShowPresentationIfTicked() {
  // Only the hall has the box; for other roles it is null and nothing opens.
  if (m_presentationBox && m_presentationBox->isChecked()) ShowPresentationWindow();
}

void TMainForm::QueueTargetLanguageStep() {}
void TMainForm::QueueOfferUpdate() {}
