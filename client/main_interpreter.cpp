/*
 * Starts the client in the interpreter role, with its window title.
 */
#include "clientmain.h"

int main(int argc, char **argv) {
  return RunClient(TClientRole::crInterpreter, QStringLiteral("Palaverium – Übersetzer"), argc, argv);
}
