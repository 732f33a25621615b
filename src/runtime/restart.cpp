/*
 * Runs the closing steps of a process in a set order, and starts a program as a new process.
 */
#include "runtime/restart.h"

#include <spawn.h>
#include <unistd.h>

#include <cstring>

namespace runtime::restart {

void finish(const Ending& ending, bool restart_requested) {
  if (ending.release_single_instance) ending.release_single_instance();
  if (ending.exit_handlers) ending.exit_handlers();
  if (restart_requested && ending.start_new_instance) ending.start_new_instance();
}

Result<int> start_instance(const std::filesystem::path& exe, std::vector<std::string> args) {
  if (args.empty()) args.push_back(exe.string());
  std::vector<char*> argv;
  // argv points into the strings of args, so args must stay unchanged until the spawn returns.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (const int failed = ::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ);
      failed != 0) {
    return error(std::strerror(failed));
  }
  return static_cast<int>(pid);
}

}  // namespace runtime::restart
