// The diagnostics export: copies the audio diagnostics logs and the detailed logs
// into a new folder "Brisvale-audio-diagnostics-<UTC time>" in the user's
// Downloads folder (else Desktop, else home), writes a README beside them and
// opens the folder with the desktop's default handler.
//
// Blocking file work on the calling thread. Failures are the texts the
// interface shows; a file that cannot be copied, or a folder that cannot be
// opened, is logged and does not stop the export.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/env.h"
#include "core/result.h"

namespace speaker::audio_diag {

// The user's folder named `key` ("DOWNLOAD", "DESKTOP") in user-dirs.dirs, else
// `fallback` in the home folder when it exists; nothing without either.
std::optional<std::filesystem::path> user_folder(const core::env::Env& env, std::string_view key,
                                                 std::string_view fallback);

// Downloads, else Desktop, else the home folder.
std::optional<std::filesystem::path> export_parent(const core::env::Env& env);

struct ExportOptions {
  // The log files to copy, in order (logging::diagnostic_log_files()).
  std::vector<std::filesystem::path> files;
  std::optional<std::filesystem::path> parent;
  core::clock::WallTime now;
  // Opens the folder without waiting for the handler.
  std::function<Status(const std::filesystem::path& folder)> open_folder;
};

// The export; answers the new folder's path.
Result<std::string> export_diagnostics(const ExportOptions& options);

// The command: the process's log files, folders, clock and opener.
Result<std::string> export_audio_diagnostics();

}  // namespace speaker::audio_diag
