// Running a short helper program (git) for the connected-folder code: argv only,
// no shell; standard input from /dev/null, standard output captured, standard
// error discarded; the application's environment with GIT_TERMINAL_PROMPT=0 and
// GIT_OPTIONAL_LOCKS=0 (git never asks for credentials nor takes optional
// locks); its own process group, killed as a whole when the time limit passes.
// Blocking: waits for the program on the calling thread.
#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "core/result.h"

namespace mode_files::monorepo_monitor {

struct CapturedRun {
  bool exited = false;   // ended by itself (not killed at the limit, not by a signal)
  int exit_status = -1;  // its exit status when it exited
  bool timed_out = false;
  std::string output;  // standard output
};

// Runs `argv` (argv[0] looked up on PATH). Fails with the system's text when it
// cannot be started.
Result<CapturedRun> run_captured(const std::vector<std::string>& argv,
                                 std::chrono::milliseconds limit);

}  // namespace mode_files::monorepo_monitor
