#pragma once

#include <string>

// One line to stderr, with a UTC timestamp; lines from several threads never interleave.
void logLine(const std::string& text);
