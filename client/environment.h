#pragma once

#include <QString>

// "APPDATA"/Palaverium, created on every call; without APPDATA the XDG data folder stands in.
QString AppDataFolder();

// Value of PALAVERIUM_TEST_<name>; empty when unset. Read afresh on every call.
QString TestVariable(const QString &name);
// A flag variable is on only for the exact text "1".
bool TestFlag(const QString &name);
// A seconds variable: whole number, else the default.
int TestSeconds(const QString &name, int defaultSeconds);

// PALAVERIUM_TEST_SERVER unchanged when set, else the built-in https origin on port 8543.
QString ServerAddress();
QString ClientOs();
