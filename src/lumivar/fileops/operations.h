// File operations of the file browser: the bodies of the commands that create,
// rename, delete, copy and move items. Paths arrive as the interface's text and
// are resolved first (lumivar/files/path.h: an item's final link is the link
// itself; a folder is made canonical); every path handed back, and every path
// in a message, is display() text. Each failure is one text for the whole
// command, shown to the user unchanged; nothing is logged or undone.
//
// Blocking file I/O: commands run these on the blocking pool (blocking() in
// lumivar/fileops/blocking.h). Any thread; the module keeps no state for them,
// so two at once may pick the same free name, and the second then fails.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/result.h"
#include "lumivar/fileops/removal.h"

namespace lumivar::fileops {

// The canonical path of an existing folder; resolve()'s errors unchanged, or
// "'<path>' is not a folder".
Result<std::filesystem::path> existing_dir(std::string_view text);

// A new folder "New folder" (0777 before the creation mask), or a new empty file
// "New Text Document.txt" (0666, created exclusively), in `dir` under the first
// free name ("New folder (2)" ...); answers its path text. Fails with
// "Can't create '<path>': <system error>".
Result<std::string> create_item(std::string_view dir, bool folder);

// Gives the item at `path` the name valid_name(`name`) in its folder; answers the
// new path text. A name held by another item is refused ("There is already an
// item named '<name>' in this folder."), also when a race brings one there
// meanwhile; a name held by the item itself (a change of letter case, or the
// same name) goes ahead. Other texts: "A drive can't be renamed here.",
// "Can't rename '<path>': <system error>".
Result<std::string> rename_item(std::string_view path, std::string_view name);

// Deletes the items (lumivar/fileops/removal.h) after resolving them all:
// "Nothing is selected." for none, "A drive can't be deleted." for the root
// of the file system or of any mounted volume, "The home folder can't be
// deleted." for `home` itself or a folder holding it; nothing is deleted then.
// `trash`: the Trash folder, none without a home folder (see
// platform::home_trash).
Status delete_paths(const std::vector<std::string>& paths, bool permanent,
                    const std::optional<std::filesystem::path>& trash,
                    const core::clock::Clock& clock = core::clock::system_clock(),
                    const std::optional<std::filesystem::path>& home = platform::home_folder());

// Copies (`copy`) or moves the items into the folder `dest`
// (lumivar/fileops/transfer.h): "Nothing is selected." for none.
Status transfer_paths(const std::vector<std::string>& paths, std::string_view dest, bool copy);

// Each text resolved as an item, in order; the first failure is the answer.
Result<std::vector<std::filesystem::path>> resolve_items(const std::vector<std::string>& paths);

}  // namespace lumivar::fileops
