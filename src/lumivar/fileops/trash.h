// File operations of the file browser: the user's Trash, laid out as desktops
// on Linux expect it (the freedesktop.org Trash specification, home trash only):
// the item moves to <trash>/files/<name> and <trash>/info/<name>.trashinfo
// records where it came from and when. <trash> is $XDG_DATA_HOME/Trash
// (~/.local/share/Trash); it and its two folders are created 0700 when missing.
//
// <name> is the item's own name, or "<stem> copy<ext>", "<stem> copy (2)<ext>" ...
// when taken (taken: either files/<name> or info/<name>.trashinfo exists). The
// info record is created first, exclusively, so two deletions never pick the
// same name; the move is a rename that replaces nothing, so an item on another
// file system than the Trash cannot go there and fails ("Invalid cross-device
// link"). A failed move takes its info record back.
//
// Blocking file I/O: call from the blocking pool. Any thread.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/result.h"

namespace lumivar::fileops::platform {

// The info record's text: "[Trash Info]", Path= (the absolute path with every
// byte but letters, digits, "-._~" and "/" percent-encoded) and DeletionDate=
// (local time, YYYY-MM-DDThh:mm:ss), one line each.
std::string trash_info_text(const std::filesystem::path& original,
                            core::clock::WallTime deleted_at);

// Moves `item` (absolute) into the Trash folder `trash`; answers the path it now
// has. The error is the system's text.
Result<std::filesystem::path> move_to_trash(const std::filesystem::path& item,
                                            const std::filesystem::path& trash,
                                            core::clock::WallTime deleted_at);

}  // namespace lumivar::fileops::platform
