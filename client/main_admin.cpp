/*
 * Starts the client in the admin role, with its window title.
 */
#include "clientmain.h"

int main(int argc, char **argv) {
  return RunClient(TClientRole::crAdmin, QStringLiteral("Palaverium – Admin"), argc, argv);
}
