// The journal folder's housekeeping: files that belong to no open journal are
// deleted once they are a day old, links at once; what the start-up and
// sign-out clean-up deletes.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "core/clock.h"
#include "core/result.h"

namespace meeting_context {

// A file of an open journal: its name in the folder, its open descriptor and
// its inode number (0 when unknown).
struct OpenFile {
  std::string_view name;
  int fd = -1;
  std::uint64_t inode = 0;
};

// Deletes every symbolic link, and every regular file whose name is not in
// `open` (sorted by name) and whose modification time is more than a day before `now`
// (or cannot be read). Sub-folders stay. Answers the summed sizes of the
// regular files that stay (saturating; a file whose size cannot be read counts
// nothing), which is the folder's size after the clean-up. An open journal's
// file still under its name (the listed inode is its descriptor's) is measured
// through the descriptor, which spares the look-up of the name. Errors: "could not
// inspect meeting context", "could not remove meeting context".
Result<std::uint64_t> clear_stray_files(const std::filesystem::path& folder,
                                        std::span<const OpenFile> open, core::clock::WallTime now);

// Deletes every regular file and symbolic link in the folder.
Status delete_all_files(const std::filesystem::path& folder);

}  // namespace meeting_context
