// Glob matching of ignore-file patterns against "/"-separated paths: "*" and "?"
// never match a "/", "**" between separators (or at either end) matches across
// them, "[...]" classes with "!" or "^" negation, ranges and the POSIX named
// classes, and "\" escapes the next character. Pure functions.
#pragma once
#include <string_view>

namespace mode_files::directory_scope::detail {

// Whether `glob` is well formed: no dangling "\", every class closed, every
// named class known.
bool glob_is_valid(std::string_view glob);

// Whether `glob` matches the whole of `text`.
bool glob_matches(std::string_view glob, std::string_view text);

}  // namespace mode_files::directory_scope::detail
