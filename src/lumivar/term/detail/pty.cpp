/*
 * Drives pseudo-terminals and processes through direct Linux calls. open_pty() makes the pair
 * whose slave goes to start_child(); that child leads its own session, so its pid is also the
 * session id session_members() looks for in /proc. open_pidfd() yields the descriptor that
 * send_signal() prefers to the pid. No state is kept between calls, and failures come back as the
 * system's error text.
 */
#include "lumivar/term/detail/pty.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/fd_limit.h"

namespace lumivar::term::detail {

namespace {

std::string errno_text(int code) { return std::strerror(code); }

// In the child after fork(): only async-signal-safe calls. Writes errno to
// `report` and exits on failure.
[[noreturn]] void child_fail(int report) {
  // Saved first, because write() may change errno.
  const int code = errno;
  (void)!::write(report, &code, sizeof code);
  ::_exit(127);
}

}  // namespace

Result<PtyPair> open_pty(std::uint16_t rows, std::uint16_t cols) {
  // O_NOCTTY keeps this process from taking the terminal as its own controlling terminal;
  // O_CLOEXEC keeps the descriptor out of programs started elsewhere.
  core::UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master.is_open()) return error(errno_text(errno));
  if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
    return error(errno_text(errno));
  }
  char name[PATH_MAX];
  // ptsname_r() fills the local buffer, so threads don't share one, and returns the error number
  // used for the text.
  if (const int rc = ::ptsname_r(master.get(), name, sizeof name); rc != 0) {
    return error(errno_text(rc));
  }
  core::UniqueFd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!slave.is_open()) return error(errno_text(errno));
  BV_TRY(set_size(master.get(), rows, cols));
  return PtyPair{std::move(master), std::move(slave)};
}

Status set_size(int master_fd, std::uint16_t rows, std::uint16_t cols) {
  winsize size{};
  size.ws_row = rows;
  size.ws_col = cols;
  if (::ioctl(master_fd, TIOCSWINSZ, &size) != 0) return error(errno_text(errno));
  return {};
}

Result<pid_t> start_child(int slave_fd, const ChildSpec& spec) {
  // Everything the child needs is built before fork(): it may only make
  // async-signal-safe calls.
  std::vector<char*> argv;
  // The pointers refer to strings inside `spec`, which must stay unchanged until the fork.
  // execve() does not write through them, which is why the cast is acceptable.
  for (const std::string& a : spec.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : spec.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const char* program = spec.program.c_str();
  const char* cwd = spec.cwd.c_str();

  int report[2];
  // Close-on-exec makes this pipe tell success from failure: a successful exec closes the write
  // end and the parent reads end of file, while a failure sends one errno value first.
  if (::pipe2(report, O_CLOEXEC) != 0) return error(errno_text(errno));
  core::UniqueFd report_read(report[0]);
  core::UniqueFd report_write(report[1]);

  const pid_t pid = ::fork();
  if (pid < 0) return error(errno_text(errno));
  if (pid == 0) {
    const int w = report_write.get();
    // Must come before TIOCSCTTY, since a process has to lead a session to acquire a controlling
    // terminal.
    if (::setsid() < 0) child_fail(w);
    if (::ioctl(slave_fd, TIOCSCTTY, 0) != 0) child_fail(w);
    for (int target = 0; target < 3; ++target) {
      if (::dup2(slave_fd, target) < 0) child_fail(w);
    }
    // Keep only the standard streams and the report pipe (close-on-exec).
    const unsigned report_fd = static_cast<unsigned>(w);
    // The report descriptor must survive until exec. If it is 7, this closes 3 to 6 and the next
    // call closes 8 and up; if it is 3, nothing lies below it to close.
    if (report_fd > 3) ::syscall(SYS_close_range, 3U, report_fd - 1, 0U);
    ::syscall(SYS_close_range, report_fd + 1, ~0U, 0U);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    // exec resets caught signals but leaves ignored ones ignored, so each is reset here. SIGKILL
    // and SIGSTOP refuse the change, hence the dropped result.
    for (int s = 1; s < NSIG; ++s) (void)::sigaction(s, &action, nullptr);
    sigset_t all;
    // A blocked-signal mask also passes through exec, so it is emptied.
    sigemptyset(&all);
    (void)::sigprocmask(SIG_SETMASK, &all, nullptr);
    core::fd_limit::restore_for_child();
    if (::chdir(cwd) != 0) child_fail(w);
    ::execve(program, argv.data(), envp.data());
    // Reached when execve() returns, which it does only on failure.
    child_fail(w);
  }
  // The parent's copy has to go, or the read below would never see end of file after a successful
  // exec.
  report_write.reset();
  int code = 0;
  ssize_t got = 0;
  do {
    got = ::read(report_read.get(), &code, sizeof code);
  } while (got < 0 && errno == EINTR);
  // A whole int means the child failed before running the program; waiting for it here leaves no
  // zombie behind.
  if (got == static_cast<ssize_t>(sizeof code)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return error(errno_text(code));
  }
  return pid;
}

std::vector<pid_t> session_members(pid_t sid) {
  std::vector<pid_t> out;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return out;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Keeps the purely numeric names: "self" converts to 0 and is skipped.
    if (pid <= 0 || end == nullptr || *end != '\0') continue;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    FILE* file = std::fopen(path, "re");
    if (file == nullptr) continue;
    char line[1024];
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    if (!read) continue;
    // Fields after the name in parentheses: state ppid pgrp session.
    const char* close = std::strrchr(line, ')');
    // The name may itself contain ")" or spaces, as in "12 (a) b) S 1 12 12", so the fields are
    // counted from the last ")".
    if (close == nullptr) continue;
    char state = 0;
    long ppid = 0;
    long pgrp = 0;
    long session = 0;
    if (std::sscanf(close + 1, " %c %ld %ld %ld", &state, &ppid, &pgrp, &session) == 4 &&
        session == sid) {
      out.push_back(static_cast<pid_t>(pid));
    }
  }
  ::closedir(proc);
  return out;
}

int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U)); }

Status send_signal(int pidfd, pid_t pid, int signal) {
  const long rc = pidfd >= 0 ? ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0U)
                             : ::kill(pid, signal);
  if (rc != 0) return error(errno_text(errno));
  return {};
}

}  // namespace lumivar::term::detail
