// File operations of the file browser: copying and removing whole trees.
//
// copy_tree copies a link as a new link with the same link text, a folder as a
// new folder (0777 before the creation mask) filled entry by entry in the order
// the system lists them, a regular file as its content and permission bits, and
// a named pipe as a new named pipe; sockets and device files are refused. The
// target must not exist: nothing already there is replaced.
//
// remove_tree removes an item for good: a folder with everything in it, anything
// else as a single entry. It never follows a symbolic link: links inside are
// removed themselves, and a folder swapped for a link while the removal runs
// stops it with an error instead of removing what the link points to.
//
// Both stop at the first failure and leave what they did so far; the error is
// the system's text ("Permission denied (os error 13)"). Blocking file I/O:
// call from the blocking pool. Any thread.
#pragma once
#include <filesystem>

#include "core/result.h"

namespace lumivar::fileops::platform {

Status copy_tree(const std::filesystem::path& source, const std::filesystem::path& target);

Status remove_tree(const std::filesystem::path& item);

}  // namespace lumivar::fileops::platform
