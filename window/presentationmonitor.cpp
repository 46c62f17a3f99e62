/*
 * Returns 0 also for an empty list or when every monitor is primary.
 */
#include "presentationmonitor.h"

int PresentationMonitorIndex(int savedIndex, const QList<bool> &primary) {
  if (savedIndex >= 0 && savedIndex < primary.size()) return savedIndex;
  for (int i = 0; i < primary.size(); ++i)
    if (!primary[i]) return i;
  return 0;
}
