// Paths as lists of components, compared part by part: "/" for an absolute path's
// root, then the named parts. Repeated separators make no difference, and "."
// parts are dropped except at the very start of a relative path; ".." is kept.
// Component text is compared byte for byte. Pure functions over the path's text.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mode_files::directory_scope::detail {

std::vector<std::string_view> components(std::string_view path);

// The components of `path` that follow all of `root`'s, or nothing when `path`
// does not start with every component of `root` (a root is under itself).
std::optional<std::vector<std::string_view>> relative_components(std::string_view root,
                                                                 std::string_view path);

bool is_under(std::string_view root, std::string_view path);

// The path without its last component, or nothing when it has none to drop (an
// empty path, "/"). "a" gives the empty path.
std::optional<std::string> parent_of(std::string_view path);

// The last component when it is a named part (not "/", ".", ".."), else nothing.
std::optional<std::string_view> file_name_of(std::string_view path);

}  // namespace mode_files::directory_scope::detail
