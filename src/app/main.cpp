// Process entry: chooses the process mode from the command line before anything
// else happens, in this order: finishing a staged update (--finish-update first),
// the MCP stdio bridge (--mcp-stdio anywhere), or the desktop application.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/fd_limit.h"
#include "core/malloc_arenas.h"
#include "core/thread_name.h"
#include "mcp_server/stdio.h"
#include "runtime/application.h"
#include "speaker/microphone/types.h"
#include "staged_update/staged_update.h"

int main(int argc, char** argv) {
  core::thread_name::set_current("main");
  (void)core::thread_name::current_id();  // the entry thread is ThreadId(1)
  // A closed standard output or error pipe must not end the process: writes
  // report EPIPE instead.
  std::signal(SIGPIPE, SIG_IGN);
  // The whole descriptor allowance, before any thread starts (core/fd_limit.h).
  (void)core::fd_limit::raise_soft_limit();
  // A few malloc arenas for all threads, before any starts (core/malloc_arenas.h).
  (void)core::malloc_arenas::limit(core::malloc_arenas::app_limit);

  const std::vector<std::string> args(argv, argv + argc);
  if (const std::optional<int> code = staged_update::finish_from_args(args)) return *code;
  mcp_server::stdio::run_if_requested(args);
  const int code = runtime::application::run(
      {.dev_build = speaker::microphone::types::dev_build(), .args = args});
  // Background threads (watches, pollers, detached window builders) live until the
  // process ends; running static destructors under them could crash the exit, so
  // the process ends here once the exit handlers are done. Logs are unbuffered.
  std::fflush(nullptr);
  std::_Exit(code);
}
