// Finishing a staged update: a new version is started from its stage folder
// ("<install>/_update/<version>/") with "--finish-update <version> <number>
// [reopen]" and moves itself into place. The process entry asks
// finish_from_args() before anything else; when it answers an exit code the
// process ends with it at once, without logging or windows.
//
// This build cannot stage updates yet, so no stage can exist: a well-formed
// request fails as a missing stage ("no stage folder" or "not run from a stage
// folder"), after writing the note "update to {version} not applied: {reason}".
// Malformed arguments answer 2 and write nothing.
//
// Single-threaded, blocking (one small file write). Never throws.
#pragma once
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "core/result.h"

namespace staged_update {

inline constexpr std::string_view finish_flag = "--finish-update";

// Exit codes of a finishing run.
inline constexpr int finished = 0;
inline constexpr int failed = 1;
inline constexpr int malformed = 2;

// Writes `text` as the note "last-error.txt" in the folder two levels above the
// executable `exe` (the stage folder for a staged executable); every failure is
// ignored.
void write_note(const std::filesystem::path& exe, std::string_view text);

// Finishes the staged update the executable `exe` belongs to (none: unknown), or
// answers why not.
Status finish(const std::optional<std::filesystem::path>& exe, bool reopen);

// `args` are the process's arguments, the program's path first. None when they do
// not ask for a finishing run (fewer than two, or the first after the program is
// not exactly "--finish-update"); otherwise the exit code.
std::optional<int> finish_from_args(std::span<const std::string> args,
                                    const std::optional<std::filesystem::path>& exe);
// The same for the running executable.
std::optional<int> finish_from_args(std::span<const std::string> args);

}  // namespace staged_update
