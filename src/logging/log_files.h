// The log folder and its files, shared by every log of the process (detailed log,
// audio log, persistence log): names, the private folder, private append-mode
// files. Blocking file-system calls. Errors are the system's error text alone
// (e.g. "Permission denied"), because the callers' messages quote it as is.
#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/env.h"
#include "core/result.h"
#include "core/unique_fd.h"

namespace logging {

inline constexpr std::string_view log_file_name = "brisvale.log";
inline constexpr std::string_view previous_log_file_name = "brisvale.previous.log";
inline constexpr std::string_view relaunch_request_file_name = "detailed-log-request";

// "Brisvale/logs" in the user's data folder, or nothing without one.
std::optional<std::filesystem::path> log_folder(const core::env::Env& env);

// The logs hold account and device metadata: owner-only access (core/file_modes.h).

// Creates `folder` and its missing parents (0700) and narrows `folder` itself to
// 0700 when it is looser; a failed narrowing of an existing folder is ignored.
Status create_private_folder(const std::filesystem::path& folder);

// Opens `file` for appending, creating it 0600; an existing file with a looser
// mode is narrowed to 0600 (a failure to narrow is ignored).
Result<core::UniqueFd> open_private_append(const std::filesystem::path& file);

// Writes all of `bytes`, retrying after interruptions; errors are ignored.
void write_all(int fd, std::string_view bytes) noexcept;

}  // namespace logging
