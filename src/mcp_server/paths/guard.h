// The guard in front of every local path an outside AI client names: it turns
// the client's text into the canonical path of an existing file or folder, or
// refuses it with one of eight fixed sentences (the tools answer them as
// "path_refused"). Refused are the file-system root and the home folder,
// anything that looks like keys or credentials, and system and application-data
// folders (protected_roots.h). Callers work with the canonical path only.
//
// Threads: stateless; any thread. Blocks on a few metadata reads (the path, the
// home folder and every protected root are canonicalised again at each call, so
// a change of the file system counts at once).
#pragma once
#include <filesystem>
#include <string_view>

#include "core/env.h"
#include "core/result.h"

namespace mcp_server::paths {

enum class Want { file, folder };

inline constexpr std::string_view empty_text = "path is empty";
inline constexpr std::string_view not_absolute_text = "path must be absolute";
inline constexpr std::string_view missing_text = "path does not exist";
inline constexpr std::string_view not_folder_text = "path is not a folder";
inline constexpr std::string_view not_file_text = "path is not a file";
inline constexpr std::string_view too_broad_text =
    "a whole drive or the home folder cannot be attached";
inline constexpr std::string_view credentials_text =
    "this path holds keys or credentials and cannot be attached";
inline constexpr std::string_view protected_text = "system and app-data folders cannot be attached";

// The canonical path of `path` (trimmed of Unicode white space, absolute, every
// link followed), or the refusal of the first rule it breaks, in this order:
// empty, not absolute, missing, wrong kind, root or home, credentials, inside
// (or holding) a protected root. `env` supplies the home and per-user folders.
Result<std::filesystem::path> check(std::string_view path, Want want,
                                    const core::env::Env& env = core::env::system_env());

// Whether `inner` equals `outer` or lies below it, comparing whole components.
bool is_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

}  // namespace mcp_server::paths
