// Files that are either wholly old or wholly new after a crash: the bytes go to
// "<name>.tmp" beside the target, are flushed to disk, and the temporary file is
// renamed over the target. Blocking file I/O: call from a worker, not the main
// loop. Errors are texts naming the path and the system's reason.
#pragma once
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string_view>

#include "core/file_modes.h"
#include "core/result.h"

namespace core::atomic_file {

// Writes `bytes` over `path` atomically with the given mode (0600 by default).
// The parent folder must exist.
Status write(const std::filesystem::path& path, std::string_view bytes,
             mode_t mode = private_file_mode);

// Writes every byte of `bytes` to `fd`, again after an interrupted call; the
// error is the system's text.
Status write_all(int fd, std::string_view bytes);

// A folder that could not be created, and the system's errno value.
struct CreateDirError {
  std::filesystem::path folder;
  int code = 0;
};

// Creates the missing folders of `dir`, parents first, with `mode`. Folders that
// exist are left as they are; whether `dir` ends up a folder is the caller's check.
std::expected<void, CreateDirError> create_missing_dirs(const std::filesystem::path& dir,
                                                        mode_t mode = private_dir_mode);

// Creates `dir` and its missing parents; the folders created get `mode`, and `dir`
// itself is set to `mode` even when it already existed.
Status ensure_dir(const std::filesystem::path& dir, mode_t mode = private_dir_mode);

// Reads a whole file (core/whole_file.h has the guarded form); the error names
// the path.
Result<std::string> read(const std::filesystem::path& path);

}  // namespace core::atomic_file
