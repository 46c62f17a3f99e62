#pragma once

#include "clientrole.h"

#include <QString>

// The whole life of a client process, in the order of the start-up and shutdown steps.
int RunClient(TClientRole role, const QString &title, int argc, char **argv);
