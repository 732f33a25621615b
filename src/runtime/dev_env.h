// Development environment files: a development build run from a checkout reads
// variables such as BACKEND_URL from a ".env" file, so developers need not export
// them. One file is loaded: the parent folder's ".env" when one is found (looked up
// from the working directory's parent upwards), otherwise the nearest ".env" from
// the working directory upwards. A variable that is already set keeps its value.
//
// Safety. The upward search never leaves the repository that holds the working
// directory (the nearest folder holding both "CMakeLists.txt" and ".git"); outside a
// checkout nothing is loaded. A file that is not a regular file owned by the
// expected user (a symbolic link included) is refused, as a failed load.
//
// Blocking file reads; start-up calls load() on the main thread before any other
// thread exists, because setting variables is not safe while others read them.
// Failures are silent by design: every problem means "nothing loaded from that
// file".
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/env.h"
#include "core/result.h"

namespace runtime::dev_env {

// The nearest folder at or above `dir` that holds "CMakeLists.txt" and ".git".
std::optional<std::filesystem::path> repository_root(const std::filesystem::path& dir);

// The first existing `dir / name` for dir = `start`, its parent, ... up to and
// including `root`; none when `start` is not inside `root` or nothing exists.
std::optional<std::filesystem::path> find_upwards(const std::filesystem::path& start,
                                                  const std::filesystem::path& root,
                                                  std::string_view name);

using Variables = std::vector<std::pair<std::string, std::string>>;

// The assignments of one file's text, in order. Lines: blank, "# comment", or
// [export ]KEY=VALUE where KEY is letters, digits, '_' and '.', not starting with a
// digit; VALUE is 'single quoted' (literal), "double quoted" (\\ \" \n \r \t
// escapes) or bare (trimmed, cut at " #"). No variable substitution. Any other line
// fails the whole file: "line {n}: {reason}".
Result<Variables> parse(std::string_view text);

// Reads and parses `file` when it is a regular file owned by `owner`.
Result<Variables> read(const std::filesystem::path& file, uid_t owner);

struct Options {
  std::filesystem::path working_dir;
  // Files must belong to this user; none: this process's user.
  std::optional<uid_t> owner;
  // Whether a variable is set already (then it keeps its value).
  const core::env::Env* env = &core::env::system_env();
  // Sets one variable.
  std::function<void(const std::string& name, const std::string& value)> set;
};

// Loads one development environment file as described above; answers the file
// loaded, if any.
std::optional<std::filesystem::path> load(const Options& options);

}  // namespace runtime::dev_env
