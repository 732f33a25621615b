/*
 * Starts programs with fork and execve and follows them until they are reaped. Child::spawn
 * resolves the program, prepares arguments, environment and pipes, forks, and then reads a
 * close-on-exec report pipe to learn whether execve succeeded. The Child it returns owns the
 * process: reaped_ is filled once waitpid has answered, and the group is signalled only while it
 * is empty, so a kill has to come before the reap. run() builds on this with one poll loop over
 * the exit descriptor and the output pipes, then kills, drains and waits in that order.
 */
#include "core/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/fd_limit.h"

extern char** environ;

namespace core::child_process {
namespace {

// Stands in only when PATH is absent. A PATH that is set but empty is used as it is: one empty
// entry, the working folder.
constexpr std::string_view fallback_path = "/usr/local/bin:/usr/bin:/bin";

SpawnError spawn_error(int code) {
  SpawnError e;
  e.code = code;
  // Failures of pipe2, fork and chdir pass through here too, so a missing working folder is also
  // "not_found", and running out of descriptors is "other".
  e.kind = code == ENOENT                      ? "not_found"
           : (code == EACCES || code == EPERM) ? "permission_denied"
                                               : "other";
  e.text = std::strerror(code);
  return e;
}

int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// At most one field gets set. On Linux, exit(1) arrives as status 256 and gives code 1; death by
// SIGKILL arrives as 9 and gives signal 9.
Exit exit_from_status(int status) {
  Exit e;
  if (WIFEXITED(status)) e.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
  return e;
}

// Blocks until the child is reaped; the status of an already reaped child is
// not available, which does not happen here (one owner reaps).
Exit reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // The empty Exit counts as no success, and its text() is "unknown".
    if (errno != EINTR) return Exit{};
  }
  return exit_from_status(status);
}

// An explicit environment without a PATH entry gives nothing, so the caller takes the fallback
// folders and not this process's PATH. The first PATH entry wins.
std::optional<std::string> path_of(const std::optional<std::vector<std::string>>& env) {
  if (!env) {
    const char* value = std::getenv("PATH");
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }
  for (const auto& entry : *env) {
    if (entry.starts_with("PATH=")) return entry.substr(5);
  }
  return std::nullopt;
}

// Both ends of a pipe, close-on-exec; the child's end is dup2'ed into place.
struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

std::expected<Pipe, int> make_pipe() {
  std::array<int, 2> fds{};
  // pipe2 sets close-on-exec in the same step as it creates the pipe, so a program started by
  // another thread in between cannot inherit an end.
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) return std::unexpected(errno);
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// In the forked child: only async-signal-safe calls until execve. Reports a
// failure as its errno on `report` and ends.
[[noreturn]] void exec_child(const char* path, char* const* argv, char* const* envp,
                             const char* working_dir, std::array<int, 3> fds, int report,
                             pid_t parent) {
  auto fail = [report]() {
    // Saved first, because write may change errno.
    const int code = errno;
    [[maybe_unused]] const ssize_t n = ::write(report, &code, sizeof code);
    ::_exit(127);
  };
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The death signal requested above covers only a parent that ends later. If the parent ended
  // before that call, the child has a new parent by now and leaves here.
  if (::getppid() != parent) ::_exit(127);  // the starting thread's process already went
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  // Ignored signals stay ignored across execve, so each is set back to its default. The calls for
  // SIGKILL and SIGSTOP fail, which does no harm.
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  // The blocked mask survives execve as well. It is cleared after the handlers are reset, so a
  // signal held back until now takes its default action instead of running a handler of the
  // parent.
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int target = 0; target < 3; ++target) {
    // The copy made by dup2 has no close-on-exec flag, so it survives execve while the original
    // closes. For an inherited stream both numbers are equal and dup2 changes nothing.
    if (::dup2(fds[static_cast<std::size_t>(target)], target) < 0) fail();
  }
  // A relative program path is resolved by execve after this step: "bin/x" with the working folder
  // "/srv" starts "/srv/bin/x".
  if (working_dir != nullptr && ::chdir(working_dir) != 0) fail();
  // Descriptors another thread opened without close-on-exec stay in this process.
  ::syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */);
  fd_limit::restore_for_child();
  ::execve(path, argv, envp);
  // Reached only when execve failed, since success replaces this code.
  fail();
  ::_exit(127);
}

// Appends what `fd` has now (up to the cap), counting every byte; false at end
// of stream or on a read error (the stream is then done).
bool read_some(int fd, std::string& kept, std::uint64_t& seen, std::size_t cap) {
  std::array<char, 65536> buffer{};
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      const auto got = static_cast<std::size_t>(n);
      seen += got;
      // With a cap of 100, 90 bytes kept and 30 read, 10 are appended and 20 dropped, while seen
      // grows by 30. That difference is what marks the output as truncated.
      if (kept.size() < cap) kept.append(buffer.data(), std::min(got, cap - kept.size()));
      return true;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    // Nothing to read yet is not the end: the result is true with seen unchanged, which drain()
    // uses to tell this case from progress.
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

// Reads what is already there without waiting: used once the group is gone
// (or killed), when only bytes in the pipe buffers remain, or when a process
// outside the group still holds the pipe and may never write.
void drain(UniqueFd& fd, std::string& kept, std::uint64_t& seen, std::size_t cap) {
  if (!fd.is_open()) return;
  for (;;) {
    pollfd p{fd.get(), POLLIN, 0};
    // A zero timeout makes poll answer at once, so a silent pipe that is still held open ends the
    // loop.
    const int ready = ::poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const std::uint64_t before = seen;
    if (!read_some(fd.get(), kept, seen, cap) || seen == before) break;
  }
  fd.reset();
}

}  // namespace

std::string Exit::text() const {
  if (code) return "exit status: " + std::to_string(*code);
  if (signal) {
    // The abbreviation comes without its prefix ("KILL" for 9). For a number that has none the
    // result is null, and the text shows the number alone.
    const char* name = ::sigabbrev_np(*signal);
    return "signal: " + std::to_string(*signal) +
           (name != nullptr ? " (SIG" + std::string(name) + ")" : std::string());
  }
  return "unknown";
}

std::optional<std::filesystem::path> find_program(std::string_view name,
                                                  std::string_view path_value) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  std::size_t start = 0;
  for (;;) {
    // The last entry has no ":" after it, so npos is cut to the size, which also ends the search.
    // "/a::/b" gives "/a" (0 to 2), an empty entry at 3 and "/b" (4 to 6).
    const std::size_t end = std::min(path_value.find(':', start), path_value.size());
    const std::string_view folder = path_value.substr(start, end - start);
    std::filesystem::path candidate =
        folder.empty() ? std::filesystem::path(".") : std::filesystem::path(folder);
    candidate /= name;
    struct stat st {};
    // Folders usually pass the X_OK test too, hence the check for a regular file.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (end == path_value.size()) return std::nullopt;
    start = end + 1;
  }
}

std::optional<std::filesystem::path> find_program(std::string_view name) {
  const char* value = std::getenv("PATH");
  return find_program(name, value != nullptr ? std::string_view(value) : fallback_path);
}

std::expected<Child, SpawnError> Child::spawn(const Command& command, const Options& options) {
  std::string resolved;
  if (command.program.find('/') != std::string::npos) {
    resolved = command.program;
  } else {
    const auto path_value = path_of(command.env);
    const auto found =
        find_program(command.program, path_value ? std::string_view(*path_value) : fallback_path);
    // Nothing has been forked yet. A bare name whose only matches are not executable also ends
    // here as "not_found".
    if (!found) return std::unexpected(spawn_error(ENOENT));
    resolved = found->string();
  }

  // Everything the child needs is built before fork: it may not allocate.
  std::vector<std::string> arg_storage;
  arg_storage.reserve(command.args.size() + 1);
  // argv[0] is the name as the caller wrote it, not the resolved path.
  arg_storage.push_back(command.program);
  arg_storage.insert(arg_storage.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv;
  // Pointers are taken only once the vector is complete: growing it could move the strings and
  // leave them dangling.
  for (auto& a : arg_storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_storage;
  std::vector<char*> envp;
  if (command.env) {
    env_storage = *command.env;
    for (auto& e : env_storage) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  // An empty path counts as no working folder, so chdir is skipped.
  const std::string working_dir = command.working_dir ? command.working_dir->string() : "";

  UniqueFd dev_null(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!dev_null.is_open()) return std::unexpected(spawn_error(errno));

  Child child;
  std::array<UniqueFd, 3> child_ends;
  const std::array<Stream, 3> streams{options.stdin_stream, options.stdout_stream,
                                      options.stderr_stream};
  for (std::size_t i = 0; i < 3; ++i) {
    if (streams[i] != Stream::capture) continue;
    auto pipe = make_pipe();
    if (!pipe) return std::unexpected(spawn_error(pipe.error()));
    // The child reads from its standard input and writes to the other two, so the ends swap roles.
    if (i == 0) {
      child_ends[i] = std::move(pipe->read);
      child.stdin_ = std::move(pipe->write);
    } else {
      child_ends[i] = std::move(pipe->write);
      (i == 1 ? child.stdout_ : child.stderr_) = std::move(pipe->read);
    }
  }
  std::array<int, 3> fds{};
  for (std::size_t i = 0; i < 3; ++i) {
    switch (streams[i]) {
      case Stream::null:
        fds[i] = dev_null.get();
        break;
      case Stream::capture:
        fds[i] = child_ends[i].get();
        break;
      case Stream::inherit:
        fds[i] = static_cast<int>(i);
        break;
    }
  }
  // Its write end closes by itself when execve succeeds, so end of stream means started, and a
  // whole int is the errno of a failure.
  auto report = make_pipe();
  if (!report) return std::unexpected(spawn_error(report.error()));

  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(spawn_error(errno));
  if (pid == 0) {
    exec_child(resolved.c_str(), argv.data(), command.env ? envp.data() : environ,
               working_dir.empty() ? nullptr : working_dir.c_str(), fds, report->write.get(),
               parent);
  }
  ::setpgid(pid, pid);  // also done by the child; whichever runs first wins the race
  // From here on, dropping child kills the group and reaps it.
  child.pid_ = pid;
  // While this process held a write end, the read below would never see end of stream.
  report->write.reset();
  // The same holds for the captured streams: a copy kept here would hide the child's end of output
  // from the reader.
  for (auto& end : child_ends) end.reset();

  int code = 0;
  ssize_t n = 0;
  do {
    n = ::read(report->read.get(), &code, sizeof code);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof code)) {
    // Leaves no zombie, and tells the destructor that there is nothing left to kill.
    child.reaped_ = reap(pid);
    return std::unexpected(spawn_error(code));
  }
  // The child is not reaped yet, so pid still names it even if it has already ended.
  child.pidfd_ = UniqueFd(pidfd_open(pid));
  return child;
}

// Moving a plain number or an optional leaves the source as it was, so both are exchanged: with
// pid_ at -1 the source's destructor neither kills nor reaps.
Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::move(other.pidfd_)),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)),
      reaped_(std::exchange(other.reaped_, std::nullopt)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // The child held so far is killed and reaped before its fields are overwritten, so the
    // assignment can block briefly.
    release_and_kill();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::move(other.pidfd_);
    stdin_ = std::move(other.stdin_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
    reaped_ = std::exchange(other.reaped_, std::nullopt);
  }
  return *this;
}

Child::~Child() { release_and_kill(); }

void Child::release_and_kill() {
  if (pid_ > 0 && !reaped_) {
    kill_group();
    reaped_ = reap(pid_);
  }
}

// spawn() made the child's pid its group id too, so the negative number reaches every member of
// the group.
void Child::kill_group() {
  // The leader is not reaped yet, so the group id cannot have been reused.
  if (pid_ > 0 && !reaped_) ::kill(-pid_, SIGKILL);
}

std::optional<Exit> Child::try_wait() {
  if (reaped_) return reaped_;
  if (pid_ <= 0) return std::nullopt;
  int status = 0;
  pid_t got = 0;
  do {
    got = ::waitpid(pid_, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == pid_) {
    reaped_ = exit_from_status(status);
    return reaped_;
  }
  if (got < 0) {  // not our child any more (reaped elsewhere): nothing to report
    // Storing an empty Exit makes this final: later calls return it without asking the system
    // again.
    reaped_ = Exit{};
    return reaped_;
  }
  return std::nullopt;
}

std::optional<Exit> Child::wait_until(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (auto exit = try_wait()) return exit;
    // Rounding up turns 0.4 ms left into a 1 ms wait; rounding down would give up before the
    // deadline. A deadline already past still gets one try_wait().
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    // Without a pidfd (an old kernel) the exit is looked for every 10 ms.
    const std::int64_t cap = pidfd_.is_open() ? (1 << 30) : 10;
    // poll ignores a negative descriptor, so without a pidfd this is a plain sleep. The larger
    // cap, about 12 days, keeps the value within an int, and the loop simply goes round again.
    pollfd p{pidfd_.get(), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), cap)));
  }
}

Exit Child::wait() {
  // After a reap the pid may belong to another process, so repeated calls return the stored exit.
  if (!reaped_) reaped_ = reap(pid_);
  return *reaped_;
}

std::expected<Outcome, SpawnError> run(const Command& command, const RunOptions& options) {
  auto spawned = Child::spawn(command, Child::Options{.stdin_stream = Stream::null,
                                                      .stdout_stream = options.stdout_stream,
                                                      .stderr_stream = options.stderr_stream});
  if (!spawned) return std::unexpected(std::move(spawned).error());
  Child& child = *spawned;
  UniqueFd out = child.take_stdout();
  UniqueFd err = child.take_stderr();
  for (UniqueFd* fd : {&out, &err}) {
    if (fd->is_open()) ::fcntl(fd->get(), F_SETFL, ::fcntl(fd->get(), F_GETFL) | O_NONBLOCK);
  }

  Outcome outcome;
  const std::size_t cap = options.output_cap_bytes;
  // The clock starts after spawn() has returned, so starting the program does not count towards
  // the limit.
  const auto deadline = options.time_limit
                            ? std::optional(std::chrono::steady_clock::now() + *options.time_limit)
                            : std::nullopt;
  bool exited = false;
  while (!exited) {
    std::array<pollfd, 3> fds{};
    std::size_t count = 0;
    fds[count++] = pollfd{child.exit_fd(), POLLIN, 0};
    // A closed stream gets the index 3, which is never below count. With only standard error open,
    // out_at is 3, err_at is 1 and count is 2.
    const std::size_t out_at = out.is_open() ? count : fds.size();
    if (out.is_open()) fds[count++] = pollfd{out.get(), POLLIN, 0};
    const std::size_t err_at = err.is_open() ? count : fds.size();
    if (err.is_open()) fds[count++] = pollfd{err.get(), POLLIN, 0};
    int wait_ms = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          *deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        child.kill_group();
        outcome.timed_out = true;
        break;
      }
      wait_ms = static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30));
    }
    if (child.exit_fd() < 0) {  // an old kernel without pidfd: look every 10 ms
      // No limit (-1) becomes 10, 2500 ms left becomes 10, and 4 ms left stays 4.
      wait_ms = wait_ms < 0 ? 10 : std::min(wait_ms, 10);
    }
    const int ready = ::poll(fds.data(), count, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      // Killed here so that the final wait() cannot block on a child that would run on.
      child.kill_group();
      break;
    }
    // Any event counts, including a hang-up without data: the read then finds end of stream and
    // the pipe is closed. One read per round lets both streams and the deadline take turns.
    if (out_at < count && fds[out_at].revents != 0 &&
        !read_some(out.get(), outcome.out, outcome.out_bytes, cap)) {
      out.reset();
    }
    if (err_at < count && fds[err_at].revents != 0 &&
        !read_some(err.get(), outcome.err, outcome.err_bytes, cap)) {
      err.reset();
    }
    // The child's end stops the loop even while pipes are open, since a process that inherited
    // them could hold them for long.
    if (fds[0].revents != 0 || (child.exit_fd() < 0 && child.try_wait())) exited = true;
  }
  // The leader has ended or was killed; whatever else of its group still runs
  // goes too, before the leader is reaped (so the group id stays ours).
  child.kill_group();
  drain(out, outcome.out, outcome.out_bytes, cap);
  drain(err, outcome.err, outcome.err_bytes, cap);
  outcome.exit = child.wait();
  return outcome;
}

}  // namespace core::child_process
