#pragma once

#include <QString>

enum class TClientRole { crGuest = 0, crInterpreter = 1, crAdmin = 2 };

// Stores the role for the whole process and exports PALAVERIUM_ROLE for child processes.
void SetClientRole(TClientRole role);
TClientRole ClientRole();
QString ClientRoleId(TClientRole role);
QString ClientRoleLabel(TClientRole role);
