// Starting programs that outlive the finishing run, and watching the reopened
// new version.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "core/child_process.h"
#include "staged_update/detail/watch.h"
#include "staged_update/staged_update.h"

namespace staged_update {
namespace fs = std::filesystem;
namespace detail {
namespace {

// posix_spawn's file actions and attributes, released on every way out.
class SpawnSetup {
 public:
  // Both objects are initialised before start_program() adds anything to them, and the destructor
  // releases them even when the spawn fails.
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
  }
  // A copy would make two destructors release the same spawn objects.
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
};

// Translates a waitpid() status. A process either exits or is killed by a signal, so at most one
// of the two fields is set.
core::child_process::Exit exit_of(int status) {
  core::child_process::Exit exit;
  if (WIFEXITED(status)) exit.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) exit.signal = WTERMSIG(status);
  return exit;
}

}  // namespace

std::optional<std::string> start_and_watch(const fs::path& program, const fs::path& working_dir,
                                           const Timing& timing) {
  // Started without options, so the program shares this process's streams and session. It is a
  // direct child, which waitpid() below requires.
  const Result<pid_t> pid = start_program(program, {}, working_dir);
  if (!pid.has_value()) return pid.error();
  // The start time and every later check use this one clock, so a test's `now` controls the whole
  // watch.
  const auto now = [&timing] {
    return timing.now ? timing.now() : std::chrono::steady_clock::now();
  };
  const auto started = now();
  for (;;) {
    if (timing.sleep) {
      timing.sleep(timing.poll);
    } else {
      std::this_thread::sleep_for(timing.poll);
    }
    int status = 0;
    pid_t ended = 0;
    // A signal arriving during the call is no answer about the child, so the question is asked
    // again.
    do {
      ended = ::waitpid(*pid, &status, WNOHANG);
    } while (ended < 0 && errno == EINTR);
    if (ended < 0) return std::string(std::strerror(errno));
    // With WNOHANG, waitpid() returns 0 while the child still runs and its pid once it has ended,
    // so `status` is meaningful only inside this branch.
    if (ended == *pid) {
      const core::child_process::Exit exit = exit_of(status);
      if (exit.success()) return std::nullopt;
      return "exited with " + exit.text();
    }
    // Checked after the question, so a crash during the last poll is still reported. With the
    // default 200 ms and 15 s, that is about 75 questions.
    if (now() - started >= timing.watch) return std::nullopt;
  }
}

}  // namespace detail

Result<pid_t> start_program(const fs::path& program, std::span<const std::string> args,
                            const fs::path& working_dir, const StartOptions& options) {
  std::vector<std::string> words;
  words.reserve(args.size() + 1);
  words.push_back(program.string());
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  // argv points into the strings of `words`, so `words` must be complete by now and stay unchanged
  // until the spawn; a reallocation would leave the pointers dangling.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // File actions run in the child in the order they are added, before the program is executed. The
  // change of folder comes first, so a relative `program` is looked up from `working_dir`.
  detail::SpawnSetup setup;
  ::posix_spawn_file_actions_addchdir_np(&setup.actions, working_dir.c_str());
  if (options.detach) {
    ::posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // The program must not keep this process's sockets and files open (a
  // single-instance socket held by the new version would lock out its own
  // start), nor its blocked or ignored signals.
  ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  ::posix_spawnattr_setsigmask(&setup.attributes, &none);
  ::posix_spawnattr_setsigdefault(&setup.attributes, &all);
  // The mask and the default set stored above take effect only when their flags are set here.
  int flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.detach) flags |= POSIX_SPAWN_SETSID;
  ::posix_spawnattr_setflags(&setup.attributes, static_cast<short>(flags));

  pid_t pid = 0;
  // posix_spawn() returns the error number itself, so the message is built from its result and not
  // from errno.
  if (const int failed_with = ::posix_spawn(&pid, program.c_str(), &setup.actions,
                                            &setup.attributes, argv.data(), environ);
      failed_with != 0) {
    return error(std::strerror(failed_with));
  }
  // The child is not waited for here; a caller that wants its exit status must ask with waitpid(),
  // as start_and_watch() does.
  return pid;
}

Result<pid_t> start_finish(const fs::path& staged_exe, std::string_view version,
                           std::uint32_t number, bool reopen) {
  // The order is what finish_from_args() expects: flag at args[1], version at args[2], number at
  // args[3] and the optional word at args[4].
  std::vector<std::string> args{std::string(finish_flag), std::string(version),
                                std::to_string(number)};
  if (reopen) args.emplace_back(reopen_word);
  // The three steps up go from the executable to its version folder, the stage folder and then the
  // installation folder.
  return start_program(staged_exe, args, staged_exe.parent_path().parent_path().parent_path(),
                       {.detach = true});
}

}  // namespace staged_update
