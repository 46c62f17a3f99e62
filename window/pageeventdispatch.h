#pragma once

#include "meetingstate.h"

#include <QString>
#include <nlohmann/json.hpp>

// What the page events change in the main window. The window implements it; the decisions
// stay in TPageEventDispatch.
class TPageEventSink {
 public:
  virtual ~TPageEventSink() = default;

  virtual void ShowMessage(const QString &text) = 0;
  virtual void ShowErrorDialog(const QString &text) = 0;
  virtual void SetStatusLine(const QString &text) = 0;
  virtual void SetInputsLabel(const QString &text) = 0;
  virtual void SetRoutingLabel(const QString &text) = 0;
  virtual void SetHallLanguageLabel(const QString &text) = 0;
  // Visible texts of the hall's "Übersetzer-Ausgabegerät" and "Übersetzer-Saal-Lautsprecher".
  virtual QString InterpreterOutputDeviceText() const = 0;
  virtual QString InterpreterHallDeviceText() const = 0;

  virtual void ApplyDevices(const nlohmann::json &event) = 0;
  virtual void ApplyRoster(const nlohmann::json &participants) = 0;
  virtual void ApplyStatistics(const nlohmann::json &peers) = 0;
  virtual void RefreshTimerButton() = 0;
  virtual void RefreshHandButton() = 0;
  virtual void RaiseHand() = 0;
  virtual void ShowPresentationIfTicked() = 0;
  // Both run after the current event has been handled.
  virtual void QueueTargetLanguageStep() = 0;
  virtual void QueueOfferUpdate() = 0;

  // The window's share of the end-meeting step, once the state says the meeting is over.
  virtual void MeetingEnded() = 0;
};

// The main window's reaction to its page's events, one row per event type, and the two
// steps that events share with the window's own controls: ending the meeting and the error
// report.
class TPageEventDispatch final {
 public:
  TPageEventDispatch(TMeetingState &state, TPageEventSink &sink) : m_state(state), m_sink(sink) {}

  // Types outside the table (participants, layout, reaction, ...) change nothing.
  void Dispatch(const QString &type, const nlohmann::json &data);

  // Safe to call when no meeting runs.
  void EndMeeting();
  // The message line, and a modal dialog unless in automation mode.
  void ReportError(const QString &message);

 private:
  void OnDevices(const nlohmann::json &data);
  void OnListening(const nlohmann::json &data);
  void OnInputs(const nlohmann::json &data);
  void OnRouting(const nlohmann::json &data);
  void OnLive(const nlohmann::json &data);
  void OnSlowDownSent(const nlohmann::json &data);
  void OnSlowDown(const nlohmann::json &data);
  void OnRoster(const nlohmann::json &data);
  void OnFloorTimer(const nlohmann::json &data);
  void OnLanguage(const nlohmann::json &data);
  void OnHand(const nlohmann::json &data);
  void OnFloor(const nlohmann::json &data);
  void OnJoined(const nlohmann::json &data);
  void OnStats(const nlohmann::json &data);
  void OnWarning(const nlohmann::json &data);
  void OnUpdateRequired(const nlohmann::json &data);
  void OnError(const nlohmann::json &data);
  void OnClosed(const nlohmann::json &data);

  using THandler = void (TPageEventDispatch::*)(const nlohmann::json &);
  struct TRow {
    const char *type;
    THandler handler;
  };
  static const TRow kRows[];

  TMeetingState &m_state;
  TPageEventSink &m_sink;
};
