// Comparing paths component by component ("/a/bc" is not below "/a/b").
// Pure; any thread.
#pragma once
#include <filesystem>

namespace lumivar::fileops::detail {

// Whether `path` is `base` or lies below it.
bool is_at_or_below(const std::filesystem::path& path, const std::filesystem::path& base);

}  // namespace lumivar::fileops::detail
