// Content fingerprints of connected-folder files: the BLAKE3 hash of the whole
// file as 64 lower-case hexadecimal characters, streamed through the hasher in
// fixed-size pieces (never the whole file in memory). Blocking file I/O: call
// from a worker thread (the indexer's workers, a watcher thread).
#pragma once
#include <filesystem>
#include <string>

#include "core/result.h"

namespace mode_files::monorepo_monitor {

// The fingerprint of the file at `path`, or "read {path}: {system error}" with
// the path in its quoted debug form when it cannot be opened or read.
Result<std::string> fingerprint_file(const std::filesystem::path& path);
// The fingerprint of what is left to read of the open `fd`, a regular file
// opened at `path` (named in the error text only).
Result<std::string> fingerprint_fd(int fd, const std::filesystem::path& path);

}  // namespace mode_files::monorepo_monitor
