// Process entry. Names the entry thread, opens the detailed log and runs until
// the desktop session or the user asks it to stop (SIGINT, SIGTERM, SIGHUP),
// then exits with status 0. The process modes and the application proper are
// started from here as they are built.
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "core/thread_name.h"
#include "logging/logging.h"

namespace {

// Blocks the stop signals in the entry thread before any other thread exists,
// so every later thread inherits the mask and only sigwait() below sees them.
sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

int main() {
  core::thread_name::set_current("main");
  core::thread_name::current_id();  // the entry thread is ThreadId(1)

  // A closed standard error pipe must not end the process: writes report EPIPE instead.
  signal(SIGPIPE, SIG_IGN);

  const sigset_t signals = stop_signals();
  if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) {
    std::fputs("brisvale: could not block the stop signals\n", stderr);
    return 1;
  }

  logging::initialize();
  logging::write("[startup] started pid={}", getpid());

  int signal_number = 0;
  while (sigwait(&signals, &signal_number) != 0) {
  }
  logging::write("[startup] stopping on signal {}", signal_number);
  return 0;
}
