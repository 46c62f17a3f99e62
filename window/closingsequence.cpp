/*
 * Keeps two flags: a close was requested, and all browsers have closed. The first close query
 * starts closing the browsers, and the last browser's report asks the window to close again.
 */
#include "closingsequence.h"

#include "log.h"

bool TClosingSequence::CloseQuery() {
  const bool canClose = m_browsersClosed;
  WriteLog("SHUTDOWN closequery canclose=" + LogBool(canClose));
  if (!m_closeRequested) {
    m_closeRequested = true;
    m_hooks.startClosing();
  }
  return canClose;
}

void TClosingSequence::BrowserClosed() {
  WriteLog("SHUTDOWN browser closed");
  // A report while another browser is still open changes nothing.
  if (!m_hooks.allBrowsersClosed()) return;
  m_browsersClosed = true;
  if (m_closeRequested) m_hooks.requestClose();
}
