#pragma once

#include <functional>

// The main window's closing handshake: the first close request is refused and closes every
// hosted browser; once all have reported closed, the window closes itself.
class TClosingSequence final {
 public:
  struct THooks {
    std::function<void()> startClosing;           // stop timers, close every browser
    std::function<bool()> allBrowsersClosed;      // call view and presentation window (if any)
    std::function<void()> requestClose;           // ask the window to close again
  };

  explicit TClosingSequence(THooks hooks) : m_hooks(std::move(hooks)) {}

  // The window's close check; logs its answer.
  bool CloseQuery();
  // A hosted browser reported closed.
  void BrowserClosed();

  bool CloseRequested() const { return m_closeRequested; }

 private:
  THooks m_hooks;
  bool m_closeRequested = false;
  bool m_browsersClosed = false;
};
