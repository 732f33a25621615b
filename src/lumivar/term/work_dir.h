// The agent work folder "~/.brisvale/lumivar", into which the agent tabs write
// instruction files, safety settings and per-meeting context, and the start-up
// gate: while the start-up clean-up of that folder runs, work_dir() waits for
// it. The folder and its parents are created private (0700): the folder holds
// meeting context and screen captures.
//
// Threads: any. work_dir() may block until the clean-up ends (blocking pool or
// background threads only); the gate is one mutex-guarded flag with one
// condition variable, re-checked after each wake-up.
#pragma once
#include <filesystem>
#include <utility>

#include "core/result.h"

namespace lumivar::term {

// Waits while the start-up clean-up runs, then work_dir_unchecked().
Result<std::filesystem::path> work_dir();
// home/.brisvale/lumivar, created; "no home folder" without a home folder.
Result<std::filesystem::path> work_dir_unchecked();
// Creates the folder and missing parents (0700); an existing folder is fine.
// Error: "create {}: {}" with the path and the system's text.
Result<std::filesystem::path> ensure_dir(const std::filesystem::path& path);

// Marks the start-up clean-up as running (work_dir() then waits).
void begin_startup_cleanup();

// Owned by the clean-up's work: destroyed (after the clean-up, or with the work
// when its thread could not start), it ends the wait of work_dir().
class StartupCleanup {
 public:
  StartupCleanup() = default;
  StartupCleanup(StartupCleanup&& other) noexcept : armed_(std::exchange(other.armed_, false)) {}
  StartupCleanup& operator=(StartupCleanup&&) = delete;
  StartupCleanup(const StartupCleanup&) = delete;
  ~StartupCleanup();

 private:
  bool armed_ = true;
};

}  // namespace lumivar::term
