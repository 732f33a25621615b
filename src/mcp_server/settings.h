// The MCP server's on/off switch, remembered in "mcp-settings.json" in the
// application's config folder: one JSON object whose "enabled" member says
// whether the server should run. Anything unexpected in the file (no file, not
// JSON, no "enabled", a non-boolean or a repeated "enabled") reads as off, so a
// fresh installation has the server off. Other members are ignored.
//
// The writer produces exactly three lines without a final newline
// ("{\n  \"enabled\": true\n}") and replaces the file atomically, so a crash while
// writing leaves the old setting instead of a torn file.
//
// Blocking file calls on the calling thread (small and rare); any thread.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace mcp_server::settings {

inline constexpr std::string_view file_name = "mcp-settings.json";

// The file's text for `enabled`.
std::string serialize(bool enabled);

// The setting a file's text holds; every failure reads as false.
bool parse(std::string_view text);

// The setting in `config_dir`; every failure (no folder, no file, unreadable,
// not UTF-8, not a valid setting) reads as false.
bool read(const std::filesystem::path& config_dir);

// Creates `config_dir` with its missing parents (ordinary permissions) and writes
// the setting; the error is the system's text naming the path.
Status write(const std::filesystem::path& config_dir, bool enabled);

}  // namespace mcp_server::settings
