// A small program that uses the process-wide detailed log as the application
// does, so tests can check it in a fresh process with its own environment and
// standard error. Modes: "start" (initialize, then write), "relaunch"
// (answer a relaunch request on standard output, then write) and "interleave"
// (initialize, then log lines around a line written straight to descriptor 2).
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "core/thread_name.h"
#include "logging/logging.h"

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "start";
  core::thread_name::set_current("main");
  if (mode == "interleave") {
    logging::initialize();
    logging::write("[probe] before");
    constexpr std::string_view raw = "raw line on descriptor 2\n";
    if (::write(STDERR_FILENO, raw.data(), raw.size()) != static_cast<ssize_t>(raw.size()))
      return 1;
    logging::write("[probe] after");
    return 0;
  }
  if (mode == "relaunch") {
    std::printf("%s\n", logging::enable_from_relaunch_request() ? "true" : "false");
  } else {
    logging::initialize();
  }
  logging::write("[probe] enabled={} split\nline", logging::enabled());
  core::thread_name::spawn("probe-worker-thread", [] {
    logging::write("[probe] from worker");
  }).join();
  return 0;
}
