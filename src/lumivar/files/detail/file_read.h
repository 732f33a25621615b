// Opening and reading files for the file browser without ever waiting on a
// named pipe or a device: files are opened non-blocking (a pipe without a
// writer then reads as empty), and reads retry interrupted calls. Failures are
// errno values. Blocking file I/O; any thread but the main loop.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <vector>

#include "core/unique_fd.h"

namespace lumivar::files::detail {

std::expected<core::UniqueFd, int> open_for_reading(const std::filesystem::path& path);

// Appends up to `count` bytes read from the file's current position to `out`,
// stopping early only at the file's end.
std::expected<void, int> read_up_to(int fd, std::size_t count, std::vector<std::uint8_t>& out);

}  // namespace lumivar::files::detail
