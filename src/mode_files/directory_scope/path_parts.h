// Component-wise path comparison as the connected-folder code uses it: repeated
// separators and "." parts after the first make no difference, ".." is a part of
// its own, and parts are compared byte for byte. Pure functions.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace mode_files::directory_scope {

// Whether `path` is `base` or lies below it, whole components only ("/a/b" is no
// prefix of "/a/bc").
bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& base);

// `path` relative to `base` with "/" between parts, or nothing when it does not
// start with `base`. A path equal to `base` gives the empty text.
std::optional<std::string> relative_text(const std::filesystem::path& base,
                                         const std::filesystem::path& path);

// Whether the two paths have the same components.
bool same_components(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace mode_files::directory_scope
