// File operations of the file browser: deleting items, to the user's Trash
// (lumivar/fileops/trash.h) or for good (remove_tree in lumivar/fileops/tree.h).
// Items are handled in order; the first failure ends the operation with
// "Can't delete '<path>': <system error>", leaving the items before it deleted
// and the ones after it untouched. Without a home folder nothing is deleted:
// "No home folder.".
//
// Blocking file I/O: call from the blocking pool. Any thread.
#pragma once
#include <filesystem>
#include <optional>
#include <vector>

#include "core/clock.h"
#include "core/env.h"
#include "core/result.h"

namespace lumivar::fileops::platform {

// The home folder `env` names; none without one.
std::optional<std::filesystem::path> home_folder(
    const core::env::Env& env = core::env::system_env());

// Whether `item` (a resolved item) is the root of a mounted file system: its
// own volume, which a deletion would empty whole. A link is never one.
bool is_mount_root(const std::filesystem::path& item);

// Whether deleting `item` would delete `home`: it is the home folder itself
// (under any path) or a folder that holds it. A link is never one.
bool holds_home(const std::filesystem::path& item, const std::filesystem::path& home);

// The Trash folder of the user whose home folder `env` names
// ($XDG_DATA_HOME/Trash, else ~/.local/share/Trash); none without a home folder.
std::optional<std::filesystem::path> home_trash(
    const core::env::Env& env = core::env::system_env());

// `items` are resolved items (a final link is the link itself); `trash` is
// home_trash() (none: "No home folder.", also for a permanent deletion); the
// deletion time comes from `clock`.
Status delete_items(const std::vector<std::filesystem::path>& items, bool permanent,
                    const std::optional<std::filesystem::path>& trash,
                    const core::clock::Clock& clock = core::clock::system_clock());

}  // namespace lumivar::fileops::platform
