// Reading a whole file into memory, with the guards that untrusted places need:
// a size limit, refusing a symbolic link as the file itself, refusing anything
// but a regular file or a file of another user, and never hanging on a named
// pipe. Blocking file I/O: call from a worker, not the main loop.
//
//   core::whole_file::ReadOptions options{.max_bytes = 1 << 20, .follow_links = false};
//   auto text = core::whole_file::read(path, options);
//   if (!text) log(core::whole_file::error_text(text.error()));
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

namespace core::whole_file {

inline constexpr std::size_t no_limit = std::numeric_limits<std::size_t>::max();

struct ReadOptions {
  // A file with more bytes is refused (too_large), also when it grows while read.
  std::size_t max_bytes = no_limit;
  // false: a symbolic link in the last place of the path is refused (the system's
  // ELOOP); links in the folders above are followed.
  bool follow_links = true;
  // Opens without blocking, so a named pipe cannot hold the caller (a pipe with no
  // writer reads as empty).
  bool non_blocking = false;
  // Refuses anything but a regular file (not_regular); implies non_blocking, so a
  // named pipe is refused rather than waited for.
  bool regular_only = false;
  // Refuses a file owned by any other user (foreign_owner).
  std::optional<uid_t> owner;
};

enum class Failure { system, too_large, not_regular, foreign_owner };

struct ReadError {
  Failure failure = Failure::system;
  int code = 0;         // the errno value, for Failure::system
  bool opened = false;  // the file was open: the failure came after open()
};

// The whole content of `path`.
std::expected<std::string, ReadError> read(const std::filesystem::path& path,
                                           const ReadOptions& options = {});

// The text of an error: the system's own for a system failure (e.g. "No such
// file or directory"), else "too large", "not a regular file" or "owned by
// another user".
std::string error_text(const ReadError& error);

}  // namespace core::whole_file
