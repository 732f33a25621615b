// Reading one text file of a connected folder so that what is read is the very
// file that was approved: it must lie under the folder root, the open file must
// still be the file at that path (no link, no move or swap before or during the
// read: the open descriptor's current path, with links resolved, is compared with
// the approved one before and after reading), a regular file within a byte limit,
// and UTF-8 text. Errors are plain texts: the module's own, or the system's text
// for a failed call. Nothing is logged; no partial content is ever returned.
// Blocking, no shared state: call from a worker thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/result.h"

namespace mode_files::verified_source {

// Whether the open `fd` is the file at `expected`, compared component by
// component: nothing, "source changed after approval", or the system's text when
// the descriptor's path cannot be read.
Status verify_opened_path(int fd, const std::filesystem::path& expected);

// The whole content of `path`, which must lie under `root` and hold at most
// `max_bytes` bytes (UINT64_MAX: no bound). Texts: "source escapes connected
// directory", "source changed after approval", "source exceeds read limit",
// "source is not UTF-8 text", or the system's error text.
Result<std::string> read_text(const std::filesystem::path& root, const std::filesystem::path& path,
                              std::uint64_t max_bytes);

// Test seam: read_text with calls made after the size check and after the read,
// where another process could grow, move or swap the file.
struct ReadPauses {
  std::function<void()> after_size_check;
  std::function<void()> after_read;
};
Result<std::string> read_text(const std::filesystem::path& root, const std::filesystem::path& path,
                              std::uint64_t max_bytes, const ReadPauses& pauses);

}  // namespace mode_files::verified_source
