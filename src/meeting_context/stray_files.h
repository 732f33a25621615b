// The journal folder's housekeeping: files that belong to no open journal are
// deleted once they are a day old, links at once; what the start-up and
// sign-out clean-up deletes.
#pragma once
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "core/clock.h"
#include "core/result.h"

namespace meeting_context {

// Deletes every symbolic link, and every regular file whose name is not in
// `open` and whose modification time is more than a day before `now` (or cannot
// be read). Sub-folders stay. Errors: "could not inspect meeting context",
// "could not remove meeting context".
Status clear_stray_files(const std::filesystem::path& folder,
                         const std::set<std::string, std::less<>>& open, core::clock::WallTime now);

// Deletes every regular file and symbolic link in the folder.
Status delete_all_files(const std::filesystem::path& folder);

}  // namespace meeting_context
