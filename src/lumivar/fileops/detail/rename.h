// A rename that never replaces what is at the target: the kernel's
// RENAME_NOREPLACE, and on a file system that does not offer it, a look at the
// target followed by a plain rename. Blocking; any thread.
#pragma once
#include <filesystem>

namespace lumivar::fileops::detail {

// 0 on success, else the errno value (EEXIST when something is at `to`).
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// A plain rename (for a change of case of the same item): 0 or the errno value.
int rename_plain(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace lumivar::fileops::detail
