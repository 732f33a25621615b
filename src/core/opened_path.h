// Where an open file is: the path the kernel reports for a descriptor
// (/proc/self/fd), with every link resolved and following the file when it is
// moved or renamed after it was opened. Checking that path, rather than the
// path that was asked for, is what makes a check hold for the file actually
// read: a link or a swap between the check and the open cannot slip another
// file in. Paths are compared component by component. Blocking only for the
// one /proc read; any thread.
#pragma once
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace core::opened_path {

// The current absolute path of the open `fd`; the system's error text ("File
// name too long (os error 36)") when it cannot be read. A file removed since
// it was opened has " (deleted)" after its last path.
Result<std::filesystem::path> current_path(int fd);

// The named parts of a path: "/" for an absolute path's root, then each
// component; repeated separators, a trailing one and "." parts (but a leading
// "." of a relative path) make no difference. ".." is kept as a part.
std::vector<std::string_view> parts(std::string_view path);

// Whether `path` lies inside `root` (or is `root`), part by part.
bool inside(std::string_view path, std::string_view root);

}  // namespace core::opened_path
