/*
 * Starts the client in the guest role, with its window title.
 */
#include "clientmain.h"

int main(int argc, char **argv) {
  return RunClient(TClientRole::crGuest, QStringLiteral("Palaverium – Gast"), argc, argv);
}
