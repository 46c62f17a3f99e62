#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Length in UTF-16 code units of valid UTF-8 text, as the client counts names and codes.
std::size_t utf16Length(std::string_view utf8);

// True when the text holds a C0 or C1 control character or DEL.
bool hasControlCharacters(std::string_view utf8);

// Removes leading and trailing characters up to and including the space.
std::string trimmed(std::string_view text);

// True when arrays and objects nest no deeper than maxDepth. Checked before parsing,
// because parsing and printing of JSON values recurse once per level.
bool nestingWithin(std::string_view json, int maxDepth);

// True when the text is exactly one JSON value (RFC 8259) with arrays and objects nested at
// most maxDepth (up to 64) deep. Allocates nothing. UTF-8 is left to the WebSocket layer,
// which checks every text frame.
bool isJsonValue(std::string_view text, int maxDepth);

// 128 random bits from the system's cryptographic generator, as 32 hex digits.
std::string randomId();
