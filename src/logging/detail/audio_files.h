// The audio log's files in the log folder: their names, opening the current file
// (with the rotation of an over-size file first), shifting the numbered files,
// and checked writes. Blocking file-system calls. Every failure is silent by
// design: the audio log must never disturb capture, so a failed step leaves no
// file or loses the line, and nothing is reported.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "logging/log_files.h"

namespace logging::detail {

inline constexpr std::string_view audio_log_file_name = "audio-diagnostics.log";
// How many older files are kept behind the current one.
inline constexpr int audio_log_kept_files = 4;
// A file is rotated once it holds this many bytes or more.
inline constexpr std::uint64_t audio_log_limit_bytes = 2 * 1024 * 1024;

// "audio-diagnostics.<n>.log" beside `current`.
std::filesystem::path numbered_audio_log(const std::filesystem::path& current, int n);

struct AudioLogFile {
  core::UniqueFd fd;             // not open: no file
  std::uint64_t size_bytes = 0;  // the open file's length; 0 without a file
};

// Creates the folder of `current` (0700), rotates `current` when it already holds
// the limit or more, and opens it for appending (created 0600). No path or any
// failure: no file, size 0.
AudioLogFile open_audio_log(const std::optional<std::filesystem::path>& current);

// Deletes the oldest numbered file, moves each remaining one up by one and
// `current` to number 1. Each step's error is ignored.
void rotate_audio_log(const std::filesystem::path& current);

// Writes all of `bytes`; false when a write fails (the part already written stays).
bool write_all_checked(int fd, std::string_view bytes) noexcept;

// The files an export copies, in this order, each only when it is a regular file
// (a symbolic link is not): the current audio log, its numbered files 1 to 4,
// "brisvale.log", "brisvale.previous.log".
std::vector<std::filesystem::path> existing_log_files(const std::filesystem::path& folder);

}  // namespace logging::detail
