// File operations of the file browser: the naming rules. What a name the user
// typed becomes (valid_name), and which free name an item gets in a folder where
// the wanted one is taken ("New folder (2)", "report copy.pdf", "report copy
// (2).pdf"). A name is free when nothing is found at it without following a
// final symbolic link, so a dangling link takes its name.
//
// Pure text rules, plus metadata reads (lstat) for the free-name searches, which
// block: call those from the blocking pool. Any thread.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace lumivar::fileops {

// The cleaned name for a rename: white space trimmed, trailing full stops and
// blanks removed; fails with "Type a name.", "That name is too long." (256 bytes
// or more), "A file name can't contain '<c>'. Not allowed: \ / : * ? " < > |" or
// "'<name>' is reserved by Windows.".
Result<std::string> valid_name(std::string_view name);

// Whether nothing exists at `path` (a final symbolic link is not followed, so a
// dangling link is something). A path that cannot be looked at (no search
// permission, too long) counts as free: creating there then fails with the
// system's reason, and the searches below always end.
bool is_free_name(const std::filesystem::path& path);

// Whether a candidate name is free, for searches in places with rules of their
// own (the Trash, where a name needs both its file and its info record free).
using NameIsFree = std::function<bool(const std::string& name)>;

// The first free name of: stem + extension, then stem + " (2)" + extension,
// " (3)" and so on without bound. `extension` is empty or starts with ".".
std::string first_free_name(std::string_view stem, std::string_view extension,
                            const NameIsFree& is_free);

// first_free_name in `folder`, as a path.
std::filesystem::path unique_name(const std::filesystem::path& folder, std::string_view stem,
                                  std::string_view extension);

// The name `item` takes among others: its own last component (invalid UTF-8
// replaced by U+FFFD) when free, else its stem + " copy" + its extension run
// through first_free_name. A folder (a link judged by its target) or a name
// without an extension keeps the whole name as the stem: "Photos.2020 copy",
// ".bashrc copy", "archive.tar copy.gz".
std::string placed_name(const std::filesystem::path& item, const NameIsFree& is_free);

namespace platform {

// Where `item` goes when placed in `folder`: folder / placed_name(...).
std::filesystem::path free_target(const std::filesystem::path& folder,
                                  const std::filesystem::path& item);

}  // namespace platform
}  // namespace lumivar::fileops
