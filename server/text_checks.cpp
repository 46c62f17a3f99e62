/*
 * Text helpers for the signalling layer: length and control-character checks for names and codes,
 * trimming, a nesting pre-check before parsing, a validator of one JSON value and random ids.
 * isJsonValue walks the text as a state machine that expects a value, a key or what follows a
 * value, and keeps one bit per open level to know whether it is inside an object or an array. The
 * skip helpers step p past one string, number or literal and report whether it was well formed.
 */
#include "text_checks.h"

#include <openssl/rand.h>

#include <cstdint>
#include <stdexcept>

std::size_t utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    // "é" (C3 A9) counts 1 unit; an emoji (F0 9F 98 80) counts 2.
    units += (c >= 0xF0) ? 2 : 1;      // four-byte sequences become surrogate pairs
  }
  return units;
}

bool hasControlCharacters(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // C1 controls U+0080..U+009F are encoded as C2 80..C2 9F.
    if (c == 0xC2 && i + 1 < utf8.size()) {
      const auto next = static_cast<unsigned char>(utf8[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

std::string trimmed(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
  return std::string(text.substr(begin, end - begin));
}

bool nestingWithin(std::string_view json, int maxDepth) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (inString) {
      // Skips the escaped character, so \" does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '[' || c == '{') {
      if (++depth > maxDepth) return false;
    } else if (c == ']' || c == '}') {
      // Depth may go below zero on unbalanced text; only the opening depth is limited, and
      // well-formedness is left to the parser.
      --depth;
    }
  }
  return true;
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

void skipSpace(const char*& p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
}

// p stands on the opening quote.
bool skipString(const char*& p, const char* end) {
  // On success p stands just past the closing quote.
  for (++p; p < end;) {
    const auto c = static_cast<unsigned char>(*p++);
    if (c == '"') return true;
    // Raw control characters are not allowed inside JSON strings.
    if (c < 0x20) return false;
    if (c != '\\') continue;
    if (p >= end) return false;
    const char escaped = *p++;
    if (escaped == 'u') {
      for (int i = 0; i < 4; ++i, ++p)
        if (p >= end || !isHexDigit(*p)) return false;
    } else if (std::string_view("\"\\/bfnrt").find(escaped) == std::string_view::npos) {
      return false;
    }
  }
  return false;
}

bool skipDigits(const char*& p, const char* end) {
  if (p >= end || !isDigit(*p)) return false;
  while (p < end && isDigit(*p)) ++p;
  return true;
}

bool skipNumber(const char*& p, const char* end) {
  // Called only when *p is '-' or a digit, so the first dereference is in range.
  if (*p == '-') ++p;
  // A leading zero ends the integer part: in "012" p stops after 0, and the 1 is then refused
  // where a separator is expected.
  if (p < end && *p == '0') ++p;
  else if (!skipDigits(p, end)) return false;
  if (p < end && *p == '.' && !skipDigits(++p, end)) return false;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (!skipDigits(p, end)) return false;
  }
  return true;
}

bool skipWord(const char*& p, const char* end, std::string_view word) {
  if (static_cast<std::size_t>(end - p) < word.size() || std::string_view(p, word.size()) != word) return false;
  p += word.size();
  return true;
}

}  // namespace

bool isJsonValue(std::string_view text, int maxDepth) {
  const char* p = text.data();
  const char* const end = p + text.size();
  // Bit n describes level n+1, so 64 bits cover 64 levels.
  std::uint64_t objects = 0;  // bit n: level n is an object (else an array)
  int depth = 0;
  const auto inObject = [&] { return (objects >> (depth - 1)) & 1U; };

  enum class Next { value, key, afterValue } next = Next::value;
  for (;;) {
    skipSpace(p, end);
    if (next == Next::key) {
      if (p >= end || *p != '"' || !skipString(p, end)) return false;
      skipSpace(p, end);
      if (p >= end || *p++ != ':') return false;
      next = Next::value;
      continue;
    }
    if (next == Next::value) {
      if (p >= end) return false;
      const char c = *p;
      if (c == '{' || c == '[') {
        // The extra limit of 64 keeps the shift within the bit mask whatever maxDepth is.
        if (depth >= maxDepth || depth >= 64) return false;
        const bool object = c == '{';
        objects = object ? (objects | (std::uint64_t(1) << depth)) : (objects & ~(std::uint64_t(1) << depth));
        ++depth;
        ++p;
        skipSpace(p, end);
        // An empty container closes at once and counts as a finished value.
        if (p < end && *p == (object ? '}' : ']')) {
          ++p;
          --depth;
          next = Next::afterValue;
        } else {
          next = object ? Next::key : Next::value;
        }
        continue;
      }
      bool ok = false;
      if (c == '"') ok = skipString(p, end);
      else if (c == '-' || isDigit(c)) ok = skipNumber(p, end);
      else if (c == 't') ok = skipWord(p, end, "true");
      else if (c == 'f') ok = skipWord(p, end, "false");
      else if (c == 'n') ok = skipWord(p, end, "null");
      if (!ok) return false;
      next = Next::afterValue;
      continue;
    }
    // After a value: the end, a separator or the end of the enclosing container.
    if (depth == 0) return p == end;
    if (p >= end) return false;
    if (*p == ',') {
      ++p;
      next = inObject() ? Next::key : Next::value;
    } else if (*p == (inObject() ? '}' : ']')) {
      ++p;
      --depth;
    } else {
      return false;
    }
  }
}

std::string randomId() {
  unsigned char bytes[16];
  // Fails loudly rather than return an id without fresh random bits.
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes available");
  static const char digits[] = "0123456789abcdef";
  std::string id;
  id.reserve(32);
  for (unsigned char b : bytes) {
    id += digits[b >> 4];
    id += digits[b & 15];
  }
  return id;
}
