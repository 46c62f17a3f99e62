/*
 * Turns the page's events into changes of the shared meeting state and calls on the window's sink.
 * Dispatch finds the handler by scanning a static table of type strings and member-function
 * pointers. Each handler reads its fields through the EventField helpers. Some handlers are gated
 * on the client role fixed at start-up. EndMeeting and ReportError are also used outside the
 * table, so their effects are the same whether an event or the window triggers them.
 */
#include "pageeventdispatch.h"

#include "clientrole.h"
#include "environment.h"
#include "eventfields.h"
#include "pageeventtexts.h"

using nlohmann::json;

namespace {
// The hall client is the one started with the admin role. All three helpers read the role anew on
// each call.
bool HallClient() { return ClientRole() == TClientRole::crAdmin; }
bool GuestClient() { return ClientRole() == TClientRole::crGuest; }
bool InterpreterClient() { return ClientRole() == TClientRole::crInterpreter; }
}  // namespace

// In the order of comparison; the first exact match handles the event alone.
const TPageEventDispatch::TRow TPageEventDispatch::kRows[] = {
    {"devices", &TPageEventDispatch::OnDevices},
    {"listening", &TPageEventDispatch::OnListening},
    {"inputs", &TPageEventDispatch::OnInputs},
    {"routing", &TPageEventDispatch::OnRouting},
    {"live", &TPageEventDispatch::OnLive},
    {"slow-down-sent", &TPageEventDispatch::OnSlowDownSent},
    {"slow-down", &TPageEventDispatch::OnSlowDown},
    {"roster", &TPageEventDispatch::OnRoster},
    {"floor-timer", &TPageEventDispatch::OnFloorTimer},
    {"language", &TPageEventDispatch::OnLanguage},
    {"hand", &TPageEventDispatch::OnHand},
    {"floor", &TPageEventDispatch::OnFloor},
    {"joined", &TPageEventDispatch::OnJoined},
    {"stats", &TPageEventDispatch::OnStats},
    {"warning", &TPageEventDispatch::OnWarning},
    {"update-required", &TPageEventDispatch::OnUpdateRequired},
    {"error", &TPageEventDispatch::OnError},
    {"closed", &TPageEventDispatch::OnClosed},
};

// Types are compared case-sensitively against each row in turn. A type with no row returns without
// touching the state or the sink. A duplicate row would never reach its second handler.
void TPageEventDispatch::Dispatch(const QString &type, const json &data) {
  for (const TRow &row : kRows) {
    if (type == QLatin1String(row.type)) {
      (this->*row.handler)(data);
      return;
    }
  }
}

void TPageEventDispatch::OnDevices(const json &data) { m_sink.ApplyDevices(data); }

void TPageEventDispatch::OnListening(const json &data) {
  m_sink.ShowMessage(PageEventText::Listening(EventField::Text(data, "interpreter"),
                                              EventField::Number(data, "speakerVolume")));
}

void TPageEventDispatch::OnInputs(const json &data) {
  if (InterpreterClient()) return;
  // Used as the fallback text for an absent microphone or camera field.
  const QString none = QStringLiteral("–");
  m_sink.SetInputsLabel(PageEventText::Inputs(EventField::Text(data, "microphone", none),
                                              EventField::Text(data, "camera", none)));
}

void TPageEventDispatch::OnRouting(const json &data) {
  if (!HallClient()) return;
  const QString error = EventField::Text(data, "error");
  const bool active = EventField::Bool(data, "active");
  QString targets;
  // Device texts are queried only for an active route without an error. For example, an event
  // carrying an error leaves targets empty, so Routing receives the error, the active flag and the
  // peer name but no target list.
  if (error.isEmpty() && active)
    targets = PageEventText::RoutingTargets(
        EventField::Bool(data, "interpreterOutputActive"), m_sink.InterpreterOutputDeviceText(),
        EventField::Bool(data, "interpreterHallActive"), m_sink.InterpreterHallDeviceText());
  m_sink.SetRoutingLabel(
      PageEventText::Routing(error, active, EventField::Text(data, "peerName"), targets));
}

void TPageEventDispatch::OnLive(const json &data) {
  m_sink.ShowMessage(PageEventText::Live(EventField::Bool(data, "live")));
}

void TPageEventDispatch::OnSlowDownSent(const json &) {
  m_sink.ShowMessage(PageEventText::SlowDownSent());
}

void TPageEventDispatch::OnSlowDown(const json &data) {
  m_sink.ShowMessage(PageEventText::SlowDown(EventField::Text(data, "name")));
}

void TPageEventDispatch::OnRoster(const json &data) {
  // Both ids are overwritten on every roster event, even with whatever Text yields for an absent
  // field. The timer button is refreshed before the participant list. That list is applied only if
  // the event carries a participants array.
  m_state.liveInterpreterId = EventField::Text(data, "interpreterOutput");
  m_state.floorHolderId = EventField::Text(data, "floor");
  m_sink.RefreshTimerButton();
  if (const json *participants = EventField::Array(data, "participants"))
    m_sink.ApplyRoster(*participants);
}

void TPageEventDispatch::OnFloorTimer(const json &data) {
  m_state.timerRunning = EventField::Bool(data, "running");
  m_sink.RefreshTimerButton();
}

void TPageEventDispatch::OnLanguage(const json &data) {
  // Only the user's own change is announced. The hall language it is compared with comes from the
  // last joined event, and EndMeeting does not clear it.
  if (!EventField::Bool(data, "self")) return;
  m_sink.ShowMessage(PageEventText::Language(m_state.hallLanguage, EventField::Text(data, "language")));
}

void TPageEventDispatch::OnHand(const json &data) {
  m_state.ownHand = EventField::Bool(data, "raised");
  m_sink.RefreshHandButton();
}

void TPageEventDispatch::OnFloor(const json &data) {
  const bool self = EventField::Bool(data, "self");
  // Gaining the floor lowers the own hand, while losing it leaves the hand alone. For example,
  // self true with a raised hand gives ownFloor true and ownHand false, whereas self false keeps
  // ownHand as it was.
  m_state.ownFloor = self;
  if (self) m_state.ownHand = false;
  m_sink.RefreshHandButton();
  // The status line changes only when FloorStatus yields a value, and that result may depend on
  // whether the join was confirmed.
  if (const auto status = PageEventText::FloorStatus(self, EventField::Text(data, "name"), m_state.joined))
    m_sink.SetStatusLine(*status);
}

void TPageEventDispatch::OnJoined(const json &data) {
  // The joined flag and the hall language are stored before the role steps run, so sink calls made
  // from here already see a confirmed meeting.
  m_state.joined = true;
  m_state.hallLanguage = EventField::Text(data, "hallLanguage");
  if (HallClient()) m_sink.SetHallLanguageLabel(PageEventText::HallLanguageLabel(m_state.hallLanguage));
  if (InterpreterClient()) m_sink.QueueTargetLanguageStep();
  if (GuestClient() && TestFlag("RAISE_HAND")) m_sink.RaiseHand();
  m_sink.SetStatusLine(PageEventText::JoinedStatus(EventField::Bool(data, "created")));
  if (HallClient()) m_sink.ShowPresentationIfTicked();
}

void TPageEventDispatch::OnStats(const json &data) {
  if (const json *peers = EventField::Array(data, "peers")) m_sink.ApplyStatistics(*peers);
}

void TPageEventDispatch::OnWarning(const json &data) {
  m_sink.ShowMessage(EventField::Text(data, "message"));
}

void TPageEventDispatch::OnUpdateRequired(const json &data) {
  // The update is only stored here. OnError later decides, by whether url is non-empty, between
  // offering this update and reporting the error.
  m_state.pendingUpdate = {EventField::Text(data, "url"), EventField::Text(data, "hash"),
                           EventField::Integer(data, "size")};
}

void TPageEventDispatch::OnError(const json &data) {
  // An empty text would give an empty dialog; it is reported like a missing one.
  QString message = EventField::Text(data, "message");
  if (message.isEmpty()) message = PageEventText::UnknownError();
  // The meeting ends before any text is shown, so the sink already sees the cleared state. The
  // pending update is not reset; it stays until another update-required event overwrites it.
  EndMeeting();
  m_sink.ShowMessage(message);
  if (!m_state.pendingUpdate.url.isEmpty())
    m_sink.QueueOfferUpdate();
  else
    ReportError(message);
}

// A close ends the meeting without any message.
void TPageEventDispatch::OnClosed(const json &) { EndMeeting(); }

void TPageEventDispatch::EndMeeting() {
  // The guard lets error and closed both arrive, or the window call this too, while MeetingEnded
  // still runs only once per meeting. The mic and camera flags, the hall language, the interpreter
  // id and the pending update are left untouched.
  if (!m_state.inMeeting) return;
  m_state.inMeeting = false;
  m_state.joined = false;
  m_state.floorHolderId.clear();
  m_state.ownFloor = false;
  m_state.ownHand = false;
  m_state.timerRunning = false;
  m_sink.MeetingEnded();
}

void TPageEventDispatch::ReportError(const QString &message) {
  m_sink.ShowMessage(message);
  // Any non-empty CODE test variable suppresses the dialog. The message line still shows the text.
  if (TestVariable("CODE").isEmpty()) m_sink.ShowErrorDialog(message);
}
