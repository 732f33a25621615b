// The end of a run and, after a permission grant that only a new process gets,
// the start of the next instance. The order matters: the single-instance guard
// is released before the new instance starts, so the new one becomes the primary
// instead of handing its launch to this ending one (which would leave none).
//
// Threads: called on the main thread after the main loop has ended.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/result.h"

namespace runtime::restart {

struct Ending {
  std::function<void()> release_single_instance;
  std::function<void()> exit_handlers;
  std::function<void()> start_new_instance;
};

// Releases the guard, runs the exit handlers, then starts the new instance when
// a restart was asked for.
void finish(const Ending& ending, bool restart_requested);

// Starts `exe` with `args` (the program's path first; `exe` alone when empty)
// without waiting; the new process's id, or the system's error text.
Result<int> start_instance(const std::filesystem::path& exe, std::vector<std::string> args);

}  // namespace runtime::restart
