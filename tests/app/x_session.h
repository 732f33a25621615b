// A private X session for tests and benchmarks that run the real application: an
// Xvfb server on a display of its own (so parallel tests on the shared display are
// not disturbed) with the openbox window manager, and helpers to start the
// application with private XDG folders and to look at its windows.
//
// Blocking; one thread. Waits are polls with a deadline, never fixed sleeps.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace app_test {

// Runs a shell command line built from fixed text and answers its standard output.
std::string shell_output(const std::string& command);

// Polls `done` every 20 ms until it answers true or `timeout` passes.
bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// A child process; killed (SIGKILL) and reaped when still running at destruction.
class Child {
 public:
  Child() = default;
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  ~Child();

  // Starts `argv` with the current environment plus `env` (NAME=value entries
  // replace the inherited ones; "NAME" alone removes it), standard output and
  // error appended to `output` (standard input is /dev/null). None when it cannot
  // be started.
  static std::optional<Child> start(const std::vector<std::string>& argv,
                                    const std::vector<std::string>& env,
                                    const std::filesystem::path& output);

  pid_t pid() const { return pid_; }
  // Waits up to `timeout` for the exit status (the code, or 128 + signal).
  std::optional<int> wait(std::chrono::milliseconds timeout);
  void signal(int number) const;

 private:
  pid_t pid_ = -1;
};

// An Xvfb server on a free display: the server, and its display name (":N"),
// once it has written its number. `arguments` follow the display choice
// ("-screen", "0", "1920x1080x24", ...). None when it cannot be started. The
// server is killed when the process that started it ends, even without its
// destructor.
struct Xvfb {
  Child server;
  std::string display;
};
std::optional<Xvfb> start_xvfb(const std::vector<std::string>& arguments,
                               const std::filesystem::path& output);

// Xvfb on a free display, then openbox on it, ready when openbox has announced
// itself on the root window.
class XSession {
 public:
  XSession();
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  bool ready() const { return ready_; }
  // ":N".
  const std::string& display() const { return display_; }

  // The ids of the viewable windows of process `pid`.
  std::vector<std::string> visible_windows(pid_t pid) const;
  // "WIDTHxHEIGHT" of a window.
  std::string size_of(const std::string& window) const;

 private:
  std::string display_;
  Child xvfb_;
  Child openbox_;
  bool ready_ = false;
};

// Private folders for one run of the application: home, XDG config, data, cache
// and runtime (0700) below `root`, and the environment entries naming them.
struct AppFolders {
  explicit AppFolders(const std::filesystem::path& root);
  std::filesystem::path root;
  std::vector<std::string> env() const;
  std::filesystem::path log_file() const;
};

// The RFC 3339 time at the start of a log line, as milliseconds since the epoch.
std::optional<std::int64_t> line_time_ms(const std::string& line);

}  // namespace app_test
