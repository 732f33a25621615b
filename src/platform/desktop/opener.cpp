/*
 * Starts a helper program with the address as its single argument and leaves its exit to a
 * detached thread. open_url() picks the function to run: the one set_opener() installed, or
 * system_open() when none is. system_open() reports whether the helper started; a failure after
 * that is seen by reap() alone, which logs it.
 */
#include "platform/desktop/opener.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/thread_name.h"
#include "core/utf8.h"
#include "logging/logging.h"

extern char** environ;

namespace platform::desktop::opener {
namespace {

std::mutex opener_mutex;
// Starts out empty, so the first set_opener() returns an empty function, and handing that back
// restores the default.
OpenFn installed;  // guarded by opener_mutex; empty: system_open

bool is_acceptable(std::string_view url) {
  return !url.empty() && url.front() != '-' && !core::utf8::has_ascii_control(url);
}

std::string system_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

// Waits for the helper so it leaves no zombie, and logs how it ended. The helper
// (xdg-open) returns as soon as the browser has the address.
void reap(pid_t pid) {
  std::thread reaper = core::thread_name::spawn("opener-reap", [pid] {
    int status = 0;
    pid_t ended = -1;
    do {
      // Waits for this one pid, so other children's exit statuses are left alone; a wait
      // interrupted by a signal is repeated.
      ended = ::waitpid(pid, &status, 0);
    } while (ended < 0 && errno == EINTR);
    if (ended < 0) return;
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      logging::write("[opener] the URL opener exited with status {}", WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
      logging::write("[opener] the URL opener ended by signal {}", WTERMSIG(status));
    }
  });
  reaper.detach();
}

}  // namespace

Status system_open(std::string_view url, const SystemOptions& options) {
  if (!is_acceptable(url)) return error("invalid URL");
  std::string program = options.program;
  std::string argument(url);
  // The argument vector needs writable, NUL-terminated strings, which a string_view does not
  // promise, so it points into the two local copies. They must stay alive and unchanged until the
  // spawn call returns.
  std::vector<char*> argv{program.data(), argument.data(), nullptr};
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  ::posix_spawnattr_init(&attributes);
  ::posix_spawn_file_actions_init(&actions);
  if (options.detached) {
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    for (const int fd : {0, 1, 2}) {
      ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    }
  }
  pid_t pid = -1;
  const int failed =
      options.program.find('/') == std::string::npos
          ? ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ)
          : ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  // The spawn functions return the error number instead of setting errno, so the messages are
  // built from this value.
  if (failed != 0) {
    logging::write("[opener] could not start {}: {}", options.program, std::strerror(failed));
    return error(system_error_text(failed));
  }
  reap(pid);
  return {};
}

Status open_url(std::string_view url) {
  OpenFn fn;
  {
    std::lock_guard lock(opener_mutex);
    // Copied under the lock but called outside it, so a slow opener holds up no one and may itself
    // call set_opener() without deadlock.
    fn = installed;
  }
  if (!fn) return system_open(url);
  return fn(url);
}

OpenFn set_opener(OpenFn fn) {
  std::lock_guard lock(opener_mutex);
  return std::exchange(installed, std::move(fn));
}

}  // namespace platform::desktop::opener
