// The fixed ignores of a connected folder, which no ignore file can lift: any
// entry whose path, relative to the folder root, has a component beginning with
// "." or equal to "node_modules" (case-sensitive). Pure function.
#pragma once
#include <filesystem>
#include <string_view>

namespace mode_files::directory_scope {

// Whether `path` is hard-ignored under `root`. Components that are not UTF-8 and
// empty ones never match; "." and ".." count as beginning with ".". When `path`
// is not under `root`, every component of the whole path is tested.
bool is_hard_ignored(const std::filesystem::path& root, const std::filesystem::path& path);

// Whether one name (a single component) is hard-ignored.
bool is_hard_ignored_name(std::string_view name);

}  // namespace mode_files::directory_scope
