/*
 * Keeps the process's client role in one global and looks each role up, by its enum value, in a
 * table holding its id and German label. Setting the role also exports the id to child processes.
 */
#include "clientrole.h"

#include <QtGlobal>

namespace {

TClientRole g_role = TClientRole::crGuest;

struct TRoleRow {
  const char *id;
  const char *label;
};

// Indexed by the role's ordinal.
const TRoleRow kRoles[] = {
    {"guest", "Gast"},
    {"interpreter", "Übersetzer"},
    {"admin", "Admin (Saal)"},
};

const TRoleRow &Row(TClientRole role) { return kRoles[static_cast<int>(role)]; }

}  // namespace

void SetClientRole(TClientRole role) {
  g_role = role;
  qputenv("PALAVERIUM_ROLE", Row(role).id);
}

TClientRole ClientRole() { return g_role; }

QString ClientRoleId(TClientRole role) { return QString::fromUtf8(Row(role).id); }

QString ClientRoleLabel(TClientRole role) { return QString::fromUtf8(Row(role).label); }
