#pragma once

#include <QList>

// The monitor the presentation-screen chooser starts with: the saved index when it names a
// monitor, else the first monitor that is not the primary one, else the first.
// primary holds one entry per monitor, in the operating system's order.
int PresentationMonitorIndex(int savedIndex, const QList<bool> &primary);
