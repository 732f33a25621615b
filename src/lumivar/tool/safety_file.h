// Writing a file that an agent program reads (its safety settings, a hook
// script): whole, through a temporary file in the same folder that is moved
// over the target, and only when the content differs, so repeated tab starts
// leave an unchanged file (and its modification time) alone.
//
// Threads: any (blocking file I/O: blocking pool). Writers in this process are
// serialized, so two tabs starting at once never share a half-written
// temporary file.
#pragma once
#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace lumivar::tool {

// The temporary name for `path`: its extension replaced by "<pid>.tmp"
// ("claude-safety-settings.json" -> "claude-safety-settings.1234.tmp").
std::filesystem::path safety_temp_path(const std::filesystem::path& path);

// Writes `content` to `path` unless the file already holds exactly that. The
// error is the system's text of the failed write or rename; a temporary file
// left by a failed rename is removed.
Status write_safety_file(const std::filesystem::path& path, std::string_view content);

}  // namespace lumivar::tool
