// Reading the agents' JSON-lines chat files: the first 512 KiB of a file (its
// head) or bytes read already, one JSON value per line, and the chat files of a
// folder with their modification times. The agents may be appending while we
// read; a last line written only in part fails to parse and is skipped.
//
// Threads: any; head_lines, jsonl_files and modified_ms block on the disk.
// Nothing fails: an unreadable file or folder gives nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace lumivar::sessions {

// The most of a chat file's beginning that is read.
inline constexpr std::size_t head_bytes = 524'288;

// The file's modification time in whole Unix milliseconds; 0 when it cannot be
// read or lies before the epoch. A symbolic link gives its target's time.
std::int64_t modified_ms(const std::filesystem::path& path);

// The lines of the first head_bytes bytes of the file, each parsed as one JSON
// value, in file order; lines that do not parse are skipped.
std::vector<core::json::Document> head_lines(const std::filesystem::path& path);

// The same for bytes already read: invalid UTF-8 is replaced by U+FFFD, lines
// end at "\n" (a "\r" before it is dropped), unparseable lines are skipped.
std::vector<core::json::Document> json_lines(std::string_view bytes);

// The files (a symbolic link to a file counts) directly inside `folder` whose
// extension is exactly "jsonl", with their modified_ms, newest first; equal
// times keep the folder's listing order.
std::vector<std::pair<std::filesystem::path, std::int64_t>> jsonl_files(
    const std::filesystem::path& folder);

// The entries of `folder` that are folders (a symbolic link to one counts), in
// listing order; none when it cannot be read.
std::vector<std::filesystem::path> subfolders(const std::filesystem::path& folder);

// The file's name as UTF-8, invalid bytes replaced.
std::string file_name_text(const std::filesystem::path& path);

}  // namespace lumivar::sessions
