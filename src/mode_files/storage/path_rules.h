// Decisions about paths of mode files that touch no database: whether a stored
// file is the application's own copy (it lies inside the mode-files folder once
// links are resolved), and which connected folder of a mode serves as its
// project folder (the oldest that exists, is no root, not the home folder and
// not inside or around a folder the system keeps for itself).
// Blocking file-system checks; any thread.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/env.h"

namespace mode_files::storage {

// Whether `path` lies strictly inside `folder`, both resolved (a file that is
// gone resolves through its parent). The folder itself is not an owned copy; a
// folder that cannot be resolved owns nothing.
bool is_owned_copy(const std::filesystem::path& path, const std::filesystem::path& folder);

// Whether `inner` equals `outer` or lies below it, by whole path components.
bool is_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

// (found, missing): the first usable folder of the mode as stored, or none and
// the folder connected first (none when the mode has no folder). "general" and
// an empty id give (none, none) without reading anything. Protected folders:
// $XDG_CONFIG_HOME, $XDG_DATA_HOME, $XDG_CACHE_HOME, $XDG_STATE_HOME and
// ~/.local (their defaults when unset).
std::pair<std::optional<std::string>, std::optional<std::string>> mode_project_folder(
    std::string_view mode_id, const core::env::Env& env = core::env::system_env());

}  // namespace mode_files::storage
