#include "lumivar/tool/run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "core/child_process.h"
#include "core/unique_fd.h"
#include "core/utf8.h"
#include "lumivar/term/env_path.h"

extern char** environ;

namespace lumivar::tool {

namespace {

using Clock = std::chrono::steady_clock;

// After the program has ended, how long its streams may stay open (held by
// something it started) before the rest of its process group is killed.
constexpr std::chrono::milliseconds after_exit_grace{500};

bool nests_agent(std::string_view entry) {
  const std::string_view name = entry.substr(0, entry.find('='));
  return name == "CLAUDECODE" || name.starts_with("CLAUDE_CODE_");
}

std::vector<std::string> own_environment() {
  std::vector<std::string> entries;
  for (char** p = environ; p != nullptr && *p != nullptr; ++p) entries.emplace_back(*p);
  return entries;
}

// SIGPIPE held back on this thread while it feeds the program, so a program
// that closed its input makes the write fail with EPIPE instead of ending the
// process; a pending one is taken away before the mask is restored.
class PipeSignalHeld {
 public:
  PipeSignalHeld() {
    sigemptyset(&pipe_signal_);
    sigaddset(&pipe_signal_, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_signal_, &previous_);
  }
  ~PipeSignalHeld() {
    const timespec no_wait{};
    while (::sigtimedwait(&pipe_signal_, nullptr, &no_wait) == SIGPIPE) {
    }
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  PipeSignalHeld(const PipeSignalHeld&) = delete;
  PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

 private:
  sigset_t pipe_signal_{};
  sigset_t previous_{};
};

// One output stream being read to its end.
struct Reader {
  core::UniqueFd fd;
  std::string bytes;
  bool failed = false;

  // Reads what is there; closes the stream at its end or on an error.
  void drain() {
    char buffer[16384];
    for (;;) {
      const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n > 0) {
        bytes.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n < 0) failed = true;
      fd.reset();
      return;
    }
  }

  std::string text() const {
    if (failed || !core::utf8::is_valid(bytes)) return {};
    return bytes;
  }
};

void set_non_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

std::vector<std::string> run_environment(const std::vector<std::string>& inherited,
                                         std::string_view path_value) {
  std::vector<std::string> entries;
  entries.reserve(inherited.size() + 1);
  for (const std::string& entry : inherited) {
    if (nests_agent(entry) || entry.starts_with("PATH=")) continue;
    entries.push_back(entry);
  }
  entries.push_back("PATH=" + std::string(path_value));
  return entries;
}

std::optional<RunOutput> run_with_input(const std::string& program,
                                        const std::vector<std::string>& args,
                                        const std::optional<std::string>& input) {
  return run_with_input(program, args, input, run_time_limit);
}

std::optional<RunOutput> run_with_input(const std::string& program,
                                        const std::vector<std::string>& args,
                                        const std::optional<std::string>& input,
                                        std::chrono::milliseconds time_limit) {
  using core::child_process::Stream;
  core::child_process::Command command{
      .program = program,
      .args = args,
      .env = run_environment(own_environment(), env_path::search_path())};
  auto spawned = core::child_process::Child::spawn(
      command, {.stdin_stream = input ? Stream::capture : Stream::null,
                .stdout_stream = Stream::capture,
                .stderr_stream = Stream::capture});
  if (!spawned) return std::nullopt;
  core::child_process::Child& child = *spawned;
  const Clock::time_point deadline = Clock::now() + time_limit;

  PipeSignalHeld pipe_signal_held;
  core::UniqueFd in = child.take_stdin();
  std::string_view pending = input ? std::string_view(*input) : std::string_view();
  if (in.is_open()) {
    set_non_blocking(in.get());
    if (pending.empty()) in.reset();
  }
  Reader readers[2] = {{.fd = child.take_stdout()}, {.fd = child.take_stderr()}};
  for (Reader& reader : readers) set_non_blocking(reader.fd.get());

  // The program's end is noticed on its pidfd without reaping it, so that its
  // process group stays reserved for kill_group() until it is reaped.
  std::optional<core::child_process::Exit> exit;
  bool ended = false;
  const auto notice_end = [&] {
    if (child.exit_fd() >= 0) {
      pollfd end_fd{.fd = child.exit_fd(), .events = POLLIN, .revents = 0};
      ended = ::poll(&end_fd, 1, 0) > 0;
    } else {
      exit = child.try_wait();
      ended = exit.has_value();
    }
  };
  std::optional<Clock::time_point> streams_close_by;
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) break;
    if (ended && !readers[0].fd.is_open() && !readers[1].fd.is_open()) break;
    if (streams_close_by && now >= *streams_close_by) break;

    pollfd fds[4];
    nfds_t count = 0;
    for (Reader& reader : readers) {
      if (reader.fd.is_open())
        fds[count++] = {.fd = reader.fd.get(), .events = POLLIN, .revents = 0};
    }
    if (in.is_open()) fds[count++] = {.fd = in.get(), .events = POLLOUT, .revents = 0};
    if (!ended && child.exit_fd() >= 0) {
      fds[count++] = {.fd = child.exit_fd(), .events = POLLIN, .revents = 0};
    }
    // Without a pidfd the end is asked for every 100 ms.
    const auto wait = std::min<Clock::duration>(std::chrono::milliseconds(100), deadline - now);
    ::poll(
        fds, count,
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()) + 1);

    for (Reader& reader : readers) {
      if (reader.fd.is_open()) reader.drain();
    }
    if (in.is_open()) {
      const ssize_t n = ::write(in.get(), pending.data(), pending.size());
      if (n > 0) {
        pending.remove_prefix(static_cast<std::size_t>(n));
        if (pending.empty()) in.reset();
      } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        break;  // the program does not take its input
      }
    }
    if (!ended) {
      notice_end();
      // Ended with input still unwritten: it did not take its input.
      if (ended && in.is_open()) break;
      if (ended) streams_close_by = Clock::now() + after_exit_grace;
    }
  }

  if (!ended || in.is_open()) {
    child.kill_group();
    child.wait();
    return std::nullopt;
  }
  // Something the program started still holds its streams: that is killed,
  // and what was read by now is the output.
  if (readers[0].fd.is_open() || readers[1].fd.is_open()) child.kill_group();
  if (!exit) exit = child.wait();
  return RunOutput{.out = readers[0].text(), .err = readers[1].text(), .success = exit->success()};
}

}  // namespace lumivar::tool
