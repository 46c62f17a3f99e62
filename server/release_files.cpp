/*
 * Maps an HTTP request target to a file in the release folder and names its content type.
 * releaseFile strips the query and fragment and percent-decodes the path. It normalizes the path
 * without touching the disk, then resolves it with canonical and checks that the result lies under
 * the canonical folder.
 */
#include "release_files.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // A '%' needs two hex digits after it; "%4" at the end or "%zz" makes the whole target
    // invalid.
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = hexValue(text[i + 1]);
    const int lo = hexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

}  // namespace

std::optional<fs::path> releaseFile(const std::string& releaseDir, std::string_view target) {
  if (releaseDir.empty() || target.empty() || target[0] != '/') return std::nullopt;
  target = target.substr(0, target.find_first_of("?#"));
  const auto decoded = percentDecoded(target);
  // Backslashes and NULs are checked after decoding, so "%5C" and "%00" are refused too.
  if (!decoded || decoded->find('\0') != std::string::npos || decoded->find('\\') != std::string::npos)
    return std::nullopt;
  const fs::path relative = fs::path(decoded->substr(1)).lexically_normal();
  // For example, "/a/../../x" normalizes to "../x" and is refused before the disk is asked.
  if (relative.empty() || *relative.begin() == "..") return std::nullopt;

  std::error_code ec;
  const fs::path root = fs::canonical(releaseDir, ec);
  if (ec) return std::nullopt;
  const fs::path file = fs::canonical(root / relative, ec);
  if (ec || !fs::is_regular_file(file, ec)) return std::nullopt;
  // Symbolic links may point anywhere; only what lies inside the folder is served.
  const auto [rootEnd, fileIt] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  if (rootEnd != root.end()) return std::nullopt;
  return file;
}

const char* contentTypeOf(const fs::path& file) {
  // The extension is compared case-sensitively, so ".ZIP" gets application/octet-stream.
  const auto ext = file.extension().string();
  if (ext == ".zip") return "application/zip";
  if (ext == ".json") return "application/json";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}
