/*
 * Runs child processes and, on top of them, a virtual X server with a window manager whose windows
 * are looked up through command-line X tools. Child owns one process id, with -1 standing for
 * "nothing to signal or reap", and start, move, wait and destructor keep to that. start_xvfb
 * learns the display name from a pipe, and the XSession constructor then starts openbox on that
 * display until it announces itself or the deadline passes. AppFolders::env() produces entries in
 * the form Child::start takes, bare names included.
 */
#include "x_session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <thread>

extern char** environ;

namespace app_test {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The condition is tested before the clock, so it runs at least once even with a zero timeout;
// wait(0ms) relies on this. The call can overrun the timeout by one sleep plus the time `done`
// itself takes.
bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

// A failed popen and a silent command both give an empty string, and the exit status is dropped,
// so callers judge by the text alone. Standard error is included only if the command redirects it.
std::string shell_output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// The source is left at -1, so its destructor does not kill the process that now belongs here.
Child::Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // The process held so far is killed and reaped before its id is overwritten, as nothing else
    // would remember it.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = std::exchange(other.pid_, -1);
  }
  return *this;
}

Child::~Child() {
  // The guard matters: kill with -1 would signal every process this user may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

std::optional<Child> Child::start(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& env, const fs::path& output) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    // Only the first '=' splits, so "A=b=c" gives the name A and the value "b=c".
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const std::string& entry : env) {
    const auto eq = entry.find('=');
    if (eq == std::string::npos) {
      vars.erase(entry);
    } else {
      vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
  }
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : vars) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  // The pointers refer into env_strings, so they are taken only once it is complete; a later
  // push_back could move the strings.
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  // The actions run in this order in the child: standard output must already be the file when it
  // is copied to standard error.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = 0;
  // `argv` must not be empty, since its first entry names the program, looked up in PATH.
  const int spawned = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  Child child;
  child.pid_ = pid;
  return child;
}

std::optional<int> Child::wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  std::optional<int> code;
  poll_until(
      [&] {
        int status = 0;
        // WNOHANG gives 0 while the child still runs, which keeps the poll going.
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done != pid_) return false;
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // Once reaped, the id may be reused by the system, so it is forgotten at once. A later
        // wait therefore answers nothing, just as a timeout does.
        pid_ = -1;
        return true;
      },
      timeout);
  return code;
}

void Child::signal(int number) const {
  if (pid_ > 0) ::kill(pid_, number);
}

std::optional<Xvfb> start_xvfb(const std::vector<std::string>& arguments, const fs::path& output) {
  // Xvfb picks a free display and writes its number into the pipe.
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  // The server ends with this process however it ends: a test that keeps its
  // display in a never-destroyed singleton, or one killed at its time limit,
  // leaves no server running (setpriv asks the kernel to kill it when its parent
  // goes, and then runs Xvfb in its place).
  std::vector<std::string> argv = {"setpriv", "--pdeathsig", "KILL", "--",
                                   "Xvfb",    "-displayfd",   std::to_string(fds[1])};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // Our copy of the write end is closed right after the start; otherwise the read below would
  // never see end of file if the server died without writing.
  auto server = Child::start(argv, {}, output);
  ::close(fds[1]);
  if (!server) {
    ::close(fds[0]);
    return std::nullopt;
  }
  std::string number;
  char c = 0;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  ::close(fds[0]);
  // End of file before any digit means the server did not come up; `server` is then killed and
  // reaped on return.
  if (number.empty()) return std::nullopt;
  return Xvfb{std::move(*server), ":" + number};
}

XSession::XSession() {
  const fs::path log = fs::temp_directory_path() / ("bv-xvfb-" + std::to_string(::getpid()));
  auto xvfb = start_xvfb({"-screen", "0", "1920x1080x24", "-nolisten", "tcp"}, log);
  if (!xvfb) return;
  xvfb_ = std::move(xvfb->server);
  display_ = std::move(xvfb->display);
  // On two loaded cores openbox can take well over ten seconds to announce
  // itself, and once in a while it gives up before it does: a window manager
  // that ended is started again until the deadline.
  const auto deadline = std::chrono::steady_clock::now() + 45s;
  while (!ready_ && std::chrono::steady_clock::now() < deadline) {
    auto openbox = Child::start({"openbox"}, {"DISPLAY=" + display_}, log);
    if (!openbox) break;
    openbox_ = std::move(*openbox);
    bool ended = false;
    const auto announced = [&] {
      if (openbox_.wait(0ms).has_value()) {
        ended = true;
        return true;
      }
      const std::string root =
          shell_output("DISPLAY=" + display_ + " xprop -root _NET_SUPPORTING_WM_CHECK 2>&1");
      return root.find("window id") != std::string::npos;
    };
    // Each restart gets only the time left, so all attempts share the one deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The poll also stops when openbox exits, hence the second condition. Only an exit leads to
    // another round.
    ready_ = poll_until(announced, left) && !ended;
    if (!ended) break;
  }
  if (!ready_) {
    // What Xvfb and openbox said, for the failing test's output.
    std::fprintf(stderr, "X session on %s not ready; its log:\n%s\n", display_.c_str(),
                 shell_output("cat '" + log.string() + "' 2>&1").c_str());
  }
  fs::remove(log);
}

XSession::~XSession() {
  // The window manager goes first because it is a client of the server. Whatever ignores SIGTERM
  // for five seconds is killed by the Child destructors.
  openbox_.signal(SIGTERM);
  (void)openbox_.wait(5s);
  xvfb_.signal(SIGTERM);
  (void)xvfb_.wait(5s);
}

std::vector<std::string> XSession::visible_windows(pid_t pid) const {
  const std::string out =
      shell_output("DISPLAY=" + display_ + " xdotool search --onlyvisible --pid " +
                   std::to_string(pid) + " 2>/dev/null");
  std::vector<std::string> ids;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    if (end > start) ids.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  return ids;
}

std::string XSession::size_of(const std::string& window) const {
  const std::string out =
      shell_output("DISPLAY=" + display_ + " xwininfo -id " + window + " 2>/dev/null");
  const auto field = [&](const std::string& name) {
    const auto at = out.find(name);
    // A missing field becomes "?", so a window that cannot be queried gives "?x?".
    if (at == std::string::npos) return std::string("?");
    const auto end = out.find('\n', at);
    return out.substr(at + name.size(), end - at - name.size());
  };
  return field("Width: ") + "x" + field("Height: ");
}

AppFolders::AppFolders(const fs::path& folder) : root(folder) {
  for (const char* name : {"home", "config", "data", "cache"}) fs::create_directories(root / name);
  fs::create_directories(root / "runtime");
  ::chmod((root / "runtime").c_str(), 0700);
}

std::vector<std::string> AppFolders::env() const {
  return {"HOME=" + (root / "home").string(),
          "XDG_CONFIG_HOME=" + (root / "config").string(),
          "XDG_DATA_HOME=" + (root / "data").string(),
          "XDG_CACHE_HOME=" + (root / "cache").string(),
          "XDG_RUNTIME_DIR=" + (root / "runtime").string(),
          "BRISVALE_LOG=1",
          "ORT_DYLIB_PATH",
          "WAYLAND_DISPLAY"};
}

fs::path AppFolders::log_file() const {
  return root / "data" / "Brisvale" / "logs" / "brisvale.log";
}

std::optional<std::int64_t> line_time_ms(const std::string& line) {
  // 2026-12-16T06:19:23.681Z
  if (line.size() < 24 || line[10] != 'T' || line[23] != 'Z') return std::nullopt;
  // Zeroed first, because strptime sets only the fields it parses.
  std::tm tm{};
  if (::strptime(line.substr(0, 19).c_str(), "%Y-%m-%dT%H:%M:%S", &tm) == nullptr) {
    return std::nullopt;
  }
  // timegm reads the fields as UTC, matching the Z; the three digits from position 20 add the
  // milliseconds, 681 in the example.
  const std::int64_t seconds = ::timegm(&tm);
  return seconds * 1000 + std::stoll(line.substr(20, 3));
}

}  // namespace app_test
