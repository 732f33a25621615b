// Folder creation for the context folders: the folder and its missing parents,
// owner only, as the agent work folder itself is made.
#pragma once
#include <filesystem>

#include "core/result.h"

namespace lumivar::context::detail {

// Creates `dir` and missing parents (0700); an existing folder is fine.
// Error: "create {dir}: {cause}".
Result<std::filesystem::path> make_dir(const std::filesystem::path& dir);

}  // namespace lumivar::context::detail
