#include "mcp_server/stdio/start_app.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

extern char** environ;

namespace mcp_server::stdio {
namespace {

constexpr std::string_view token_entry = "BRISVALE_MCP_TOKEN=";

// Only async-signal-safe calls from here on: the bridge runs several threads.
// Reports a failure's errno on `report` and ends the process.
[[noreturn]] void fail_in_child(int report, int code) {
  const int saved = code;
  (void)!::write(report, &saved, sizeof saved);
  ::_exit(127);
}

// The grandchild: standard streams on /dev/null, default signal handling, every
// other descriptor closed at exec (the report pipe too, which tells the parent
// that the exec succeeded).
[[noreturn]] void exec_in_child(int report, const char* program, char* const* argv,
                                char* const* envp) {
  const int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd < 0) fail_in_child(report, errno);
  for (int fd = 0; fd < 3; ++fd) {
    if (::dup2(null_fd, fd) < 0) fail_in_child(report, errno);
  }
  if (null_fd > 2) ::close(null_fd);
  ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    (void)::sigaction(signal_number, &action, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(program, argv, envp);
  fail_in_child(report, errno);
}

}  // namespace

std::vector<std::string> app_environment(char* const* environment) {
  std::vector<std::string> out;
  for (char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (!text.starts_with(token_entry)) out.emplace_back(text);
  }
  return out;
}

Started start_detached(const std::filesystem::path& program,
                       const std::vector<std::string>& environment) {
  // Everything the children use is prepared before the fork.
  const std::string program_text = program.string();
  std::vector<char*> argv{const_cast<char*>(program_text.c_str()), nullptr};
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(from_errno(errno));
  const pid_t child = ::fork();
  if (child < 0) {
    const int code = errno;
    ::close(report[0]);
    ::close(report[1]);
    return std::unexpected(from_errno(code));
  }
  if (child == 0) {
    ::close(report[0]);
    (void)::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild < 0) fail_in_child(report[1], errno);
    if (grandchild > 0) ::_exit(0);
    exec_in_child(report[1], program_text.c_str(), argv.data(), envp.data());
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Closed without a word once the program is running; an errno otherwise.
  int code = 0;
  ssize_t got = 0;
  do {
    got = ::read(report[0], &code, sizeof code);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof code)) return std::unexpected(from_errno(code));
  return {};
}

Started start_app() {
  std::error_code failure;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", failure);
  if (failure) return std::unexpected(from_errno(failure.value()));
  return start_detached(exe, app_environment(environ));
}

}  // namespace mcp_server::stdio
