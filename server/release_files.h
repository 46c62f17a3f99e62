#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The regular file inside the release folder that a request target names, or nothing.
// Targets that leave the folder (dot segments, symbolic links pointing outside) name nothing.
std::optional<std::filesystem::path> releaseFile(const std::string& releaseDir, std::string_view target);

const char* contentTypeOf(const std::filesystem::path& file);
