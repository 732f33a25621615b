/*
 * Runs a program to its end or time limit with a prepared environment and turns the outcome into a
 * CapturedRun. Only a failure to run it is an error; a timeout, a signal or a non-zero exit status
 * still gives a result, so callers have to check its fields.
 */
#include "mode_files/monorepo_monitor/captured_run.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "core/child_process.h"

extern char** environ;

namespace mode_files::monorepo_monitor {
namespace {

std::string os_error_text(int code) {
  return fmt::format("{} (os error {})", std::strerror(code), code);
}

// The application's environment with git's prompt and optional locks off.
std::vector<std::string> child_environment() {
  // Inherited entries for both variables are dropped before the fixed ones are added. With
  // duplicates, getenv() commonly finds the first, so the inherited value would win.
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with("GIT_TERMINAL_PROMPT=") || entry.starts_with("GIT_OPTIONAL_LOCKS=")) {
      continue;
    }
    out.emplace_back(entry);
  }
  out.emplace_back("GIT_TERMINAL_PROMPT=0");
  out.emplace_back("GIT_OPTIONAL_LOCKS=0");
  return out;
}

}  // namespace

Result<CapturedRun> run_captured(const std::vector<std::string>& argv,
                                 std::chrono::milliseconds limit) {
  // argv[0] is read below, so an empty list is answered with the system's EINVAL text.
  if (argv.empty()) return error(os_error_text(EINVAL));
  const core::child_process::Command command{
      .program = argv[0],
      .args = std::vector<std::string>(argv.begin() + 1, argv.end()),
      .env = child_environment(),
      .working_dir = std::nullopt};
  auto outcome =
      core::child_process::run(command, {.stdout_stream = core::child_process::Stream::capture,
                                         .stderr_stream = core::child_process::Stream::null,
                                         .time_limit = limit});
  if (!outcome.has_value()) return error(os_error_text(outcome.error().code));
  CapturedRun run;
  run.timed_out = outcome->timed_out;
  // After a timeout or a signal, exited stays false and exit_status stays -1. The output is handed
  // over in every case.
  if (!run.timed_out && outcome->exit.code.has_value()) {
    run.exited = true;
    run.exit_status = *outcome->exit.code;
  }
  run.output = std::move(outcome->out);
  return run;
}

}  // namespace mode_files::monorepo_monitor
