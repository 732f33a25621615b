#include "keyring_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "support/files.h"

extern char** environ;

namespace keyring_test {
namespace {

struct Daemons {
  pid_t display = -1;
  pid_t bus = -1;
  pid_t keyring = -1;
  std::optional<std::string> failure;
  test_support::TempDir* root = nullptr;
};

Daemons& daemons() {
  static Daemons d;
  return d;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

void stop_daemons() {
  Daemons& d = daemons();
  stop(d.keyring);
  stop(d.bus);
  stop(d.display);
  d.keyring = d.bus = d.display = -1;
  delete d.root;
  d.root = nullptr;
}

// The current environment with `overrides` (NAME=value) in place of their names.
std::vector<std::string> environment_with(const std::vector<std::string>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& o : overrides) replaced = replaced || o.starts_with(name + "=");
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), overrides.begin(), overrides.end());
  return env;
}

std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Starts `argv` with stdin from `stdin_fd` (-1: /dev/null), `extra_fd` as file
// descriptor 3 (-1: none), stdout and stderr to /dev/null. The child is told to
// end with this process, so a test program that dies never leaves daemons behind.
std::optional<pid_t> spawn(std::vector<std::string> argv, std::vector<std::string> env,
                           int stdin_fd, int extra_fd) {
  std::vector<char*> args = c_strings(argv);
  std::vector<char*> envp = c_strings(env);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    const int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(stdin_fd >= 0 ? stdin_fd : null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
    if (extra_fd >= 0) ::dup2(extra_fd, 3);
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

std::optional<std::string> start_daemons(const Options& options) {
  Daemons& d = daemons();
  d.root = new test_support::TempDir("bv-keyring");  // kept until the program ends
  const std::filesystem::path home = d.root->path() / "home";
  const std::filesystem::path data = d.root->path() / "data";
  const std::filesystem::path run = d.root->path() / "run";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(run);
  ::chmod(run.c_str(), 0700);

  // A display of the process's own for the prompter: its dialogs and the keys a
  // test sends them never meet another program's windows. Xvfb prints the display
  // number on descriptor 3 once it is ready.
  if (options.prompter_display) {
    int display_pipe[2];
    if (::pipe2(display_pipe, O_CLOEXEC) != 0) return "pipe: " + std::string(std::strerror(errno));
    const auto display =
        spawn({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1024x768x24"},
              environment_with({}), -1, display_pipe[1]);
    ::close(display_pipe[1]);
    if (!display) {
      ::close(display_pipe[0]);
      return "Xvfb could not be started";
    }
    d.display = *display;
    std::string number;
    char c = 0;
    while (::read(display_pipe[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(display_pipe[0]);
    if (number.empty()) return "Xvfb printed no display";
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
  }

  // The bus prints its address on descriptor 3 once it listens.
  int address_pipe[2];
  if (::pipe2(address_pipe, O_CLOEXEC) != 0) return "pipe: " + std::string(std::strerror(errno));
  std::vector<std::string> bus_env = environment_with({});
  if (!options.prompter_display) {
    std::erase_if(bus_env, [](const std::string& e) { return e.starts_with("DISPLAY="); });
  }
  const auto bus = spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3"},
                         bus_env, -1, address_pipe[1]);
  ::close(address_pipe[1]);
  if (!bus) {
    ::close(address_pipe[0]);
    return "dbus-daemon could not be started";
  }
  d.bus = *bus;
  std::string address;
  char c = 0;
  while (::read(address_pipe[0], &c, 1) == 1 && c != '\n') address += c;
  ::close(address_pipe[0]);
  if (address.empty()) return "dbus-daemon printed no address";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

  // With a login: the login password on standard input, so the "login" keyring is
  // created and unlocked. Without one the keyring starts with no collection but
  // the session's.
  int password_pipe[2];
  if (::pipe2(password_pipe, O_CLOEXEC) != 0) return "pipe: " + std::string(std::strerror(errno));
  std::vector<std::string> keyring_args = {"gnome-keyring-daemon", "--components=secrets",
                                           "--foreground"};
  if (options.login) keyring_args.insert(keyring_args.begin() + 1, "--unlock");
  const auto keyring = spawn(
      keyring_args,
      environment_with({"HOME=" + home.string(), "XDG_DATA_HOME=" + data.string(),
                        "XDG_RUNTIME_DIR=" + run.string(), "DBUS_SESSION_BUS_ADDRESS=" + address}),
      options.login ? password_pipe[0] : -1, -1);
  ::close(password_pipe[0]);
  if (keyring && options.login) {
    // The daemon reads its standard input to the end: a line feed would be part of
    // the password, but an empty password is given as one.
    const std::string line = options.login_password.empty() ? "\n" : options.login_password;
    (void)!::write(password_pipe[1], line.data(), line.size());
  }
  ::close(password_pipe[1]);
  if (!keyring) return "gnome-keyring-daemon could not be started";
  d.keyring = *keyring;

  const std::string waited =
      test_support::command_output("gdbus wait --session --timeout 20 org.freedesktop.secrets");
  if (waited.find("<exit status") != std::string::npos) {
    return "the keyring did not appear on the bus: " + waited;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> start(const Options& options) {
  static std::once_flag once;
  std::call_once(once, [&options] {
    daemons().failure = start_daemons(options);
    std::atexit(stop_daemons);
  });
  return daemons().failure;
}

}  // namespace keyring_test
