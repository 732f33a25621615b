/*
 * Runs a PulseAudio daemon out of a temporary folder that holds its script, home, log, socket and
 * pid file. start() prepares the folder, launches the daemon and publishes its address in
 * PULSE_SERVER, a variable of the whole process that the destructor unsets. folder_ and server_
 * stay the same across restart(), while pid_ follows the running daemon and is 0 when there is
 * none. wait_for_devices is separate: it checks an audio server's snapshot again each time that
 * server reports a change.
 */
#include "support/pulse_daemon.h"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

namespace support {

namespace {

constexpr const char* kPulseScript =
    "load-module module-native-protocol-unix auth-anonymous=1\n"
    "load-module module-null-sink sink_name=brisvale_a rate=48000 channels=2\n"
    "load-module module-null-sink sink_name=brisvale_b rate=44100 channels=2\n"
    "load-module module-null-source source_name=brisvale_mic rate=48000 channels=1\n"
    "set-default-sink brisvale_a\n"
    "set-default-source brisvale_mic\n";

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace

Result<std::unique_ptr<PulseDaemon>> PulseDaemon::start() {
  // Checked before anything is created, so a machine without the program leaves no folder behind.
  if (std::system("command -v pulseaudio >/dev/null 2>&1") != 0)
    return error("pulseaudio is not installed");
  std::string pattern = (std::filesystem::temp_directory_path() / "brisvale-pulse.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return error("no temporary folder for pulseaudio");
  // The constructor is private, so make_unique could not call it.
  std::unique_ptr<PulseDaemon> daemon(new PulseDaemon());
  daemon->folder_ = pattern;
  // The home and the script must be on disk before launch(); the braces around the stream close
  // and flush it in time.
  std::filesystem::create_directories(daemon->folder_ / "home");
  { std::ofstream(daemon->folder_ / "test.pa") << kPulseScript; }
  if (auto launched = daemon->launch(); !launched) {
    std::error_code ignored;
    std::filesystem::remove_all(daemon->folder_, ignored);
    return error(launched.error());
  }
  // The daemon puts its socket under XDG_RUNTIME_DIR, which launch() sets to folder_.
  daemon->server_ = "unix:" + (daemon->folder_ / "pulse" / "native").string();
  setenv("PULSE_SERVER", daemon->server_.c_str(), 1);
  return daemon;
}

Status PulseDaemon::launch() {
  // Off the session bus (found directly or through the display): daemons
  // sharing a bus contend for its one server name, and only the first starts.
  const std::string command =
      "env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY XDG_RUNTIME_DIR=" + quoted(folder_) +
      " HOME=" + quoted(folder_ / "home") + " XDG_CONFIG_HOME=" + quoted(folder_ / "home") +
      " pulseaudio -n -F " + quoted(folder_ / "test.pa") +
      " --exit-idle-time=-1 --daemonize=yes --log-target=file:" + (folder_ / "pulse.log").string();
  // With --daemonize=yes the command returns once the daemon is up or has failed, so its status
  // tells which, and the log says why.
  if (std::system(command.c_str()) != 0) {
    std::ifstream log_file(folder_ / "pulse.log");
    std::string log((std::istreambuf_iterator<char>(log_file)), std::istreambuf_iterator<char>());
    return error("pulseaudio did not start: " + log);
  }
  // The daemon detaches from the shell that started it, so its process number comes from its own
  // pid file.
  std::ifstream(folder_ / "pulse" / "pid") >> pid_;
  return {};
}

void PulseDaemon::stop() {
  if (pid_ <= 0) return;
  // Waits (bounded) for the daemon to end, so no client still reaches it.
  const int handle = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid_), 0));
  // The handle is opened before the signal so that it still names this process after it ends. The
  // daemon is not a child, so waitpid could not wait for it; the poll below does, for at most 5 s.
  kill(static_cast<pid_t>(pid_), SIGTERM);
  if (handle >= 0) {
    pollfd exited{handle, POLLIN, 0};
    poll(&exited, 1, 5000);
    close(handle);
  }
  // A second stop(), such as the destructor's after an explicit one, then signals nothing.
  pid_ = 0;
}

Status PulseDaemon::restart() {
  stop();
  return launch();
}

PulseDaemon::~PulseDaemon() {
  stop();
  unsetenv("PULSE_SERVER");
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

int PulseDaemon::run(const std::string& command) const {
  const std::string line = "PULSE_SERVER=" + server_ + " " + command;
  const int status = std::system(line.c_str());
  // system() answers a wait status, so the exit code has to be unpacked; -1 stands for a shell
  // that did not exit normally.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string PulseDaemon::output(const std::string& command) const {
  const std::string line = "PULSE_SERVER=" + server_ + " " + command;
  std::string text;
  if (FILE* pipe = popen(line.c_str(), "r")) {
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) text.append(buffer.data(), n);
    pclose(pipe);
  }
  return text;
}

// The space after the name keeps "brisvale_a" from matching a longer name that starts with it, so
// the module needs a further argument after sink_name, as the script gives it. cut takes the index
// from the first tab-separated column.
std::string PulseDaemon::sink_module(const std::string& sink) const {
  return output("pactl list short modules | grep 'sink_name=" + sink +
                " ' | cut -f1 | tr -d '\\n'");
}

bool wait_for_devices(platform::audio::AudioServer& server,
                      const std::function<bool(const platform::audio::DeviceSnapshot&)>& ready,
                      std::chrono::milliseconds limit) {
  std::mutex mutex;
  std::condition_variable changed;
  // Declared after the mutex and the condition it uses, so it is destroyed before them.
  auto watch = server.watch([&](const platform::audio::DeviceSnapshot&) {
    std::lock_guard lock(mutex);
    changed.notify_all();
  });
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(mutex);
  // The lock is held from this check until the wait releases it, so a notification cannot slip in
  // between and be lost.
  while (!ready(*server.devices())) {
    // A timeout still gets one last check, since the state may have become ready without a
    // wake-up.
    if (changed.wait_until(lock, deadline) == std::cv_status::timeout)
      return ready(*server.devices());
  }
  return true;
}

}  // namespace support
