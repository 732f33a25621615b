// Running other programs as child processes, without a shell: an argument vector,
// an explicit or inherited environment, a working folder, standard streams that
// are captured (with a cap), connected to nothing, or piped to the caller, and a
// time limit. Every child leads a process group of its own, and the group is
// killed whole (grandchildren included) when the time limit passes, when a run
// ends with members left over, and when a Child is dropped unreaped. A child is
// sent SIGKILL when the thread that started it ends (PR_SET_PDEATHSIG), so a
// crash of the application leaves no child behind; start long-lived children
// from a thread that lives as long as they should.
//
// A bare program name is looked up on PATH in this process (find_program),
// never by a shell or by the C library in the child, so a missing program is
// reported before anything is started.
//
// run() blocks its thread until the child has ended (or the time limit has
// passed): call it from the blocking pool, never from the main loop or an I/O
// thread. Any thread may call anything here.
//
//   core::child_process::Command cmd{.program = "pdftotext", .args = {path, "-"}};
//   auto outcome = core::child_process::run(cmd, {.time_limit = std::chrono::seconds(60)});
//   if (!outcome) log(outcome.error().text);
//   else if (outcome->timed_out) ...; else if (outcome->exit.success()) use(outcome->out);
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/unique_fd.h"

namespace core::child_process {

struct Command {
  // A path (anything holding "/") is used as it is; a bare name is looked up on
  // PATH (this process's, or the one in `env` when that is given; without one,
  // "/usr/local/bin:/usr/bin:/bin").
  std::string program;
  // The arguments after the program's name (argv[1] on).
  std::vector<std::string> args;
  // None: the child inherits this process's environment. Otherwise exactly these
  // "NAME=value" entries (an empty list clears the environment).
  std::optional<std::vector<std::string>> env;
  // None: this process's working folder.
  std::optional<std::filesystem::path> working_dir;
};

// Where a standard stream of the child goes.
enum class Stream {
  null,     // /dev/null
  capture,  // run(): collected into the outcome; Child: a pipe the caller takes
  inherit,  // this process's own stream
};

// How a child ended.
struct Exit {
  std::optional<int> code;    // the exit code, when it exited
  std::optional<int> signal;  // the signal that ended it, when one did

  bool success() const { return code == 0; }
  // "exit status: 1" or "signal: 9 (SIGKILL)".
  std::string text() const;
};

// Why a child could not be started.
struct SpawnError {
  int code = 0;      // errno
  std::string kind;  // "not_found", "permission_denied" or "other"
  std::string text;  // the system's text ("No such file or directory")
};

inline constexpr std::size_t default_output_cap_bytes = std::size_t{16} << 20;

struct RunOptions {
  Stream stdout_stream = Stream::capture;
  Stream stderr_stream = Stream::capture;
  // Bytes kept per captured stream; the rest is read and dropped, so a chatty
  // child never blocks on a full pipe.
  std::size_t output_cap_bytes = default_output_cap_bytes;
  // None: no limit. When it passes, the whole process group is killed.
  std::optional<std::chrono::milliseconds> time_limit;
};

struct Outcome {
  Exit exit;
  bool timed_out = false;       // the time limit passed and the group was killed
  std::string out;              // captured standard output, at most the cap
  std::string err;              // captured standard error, at most the cap
  std::uint64_t out_bytes = 0;  // bytes the child wrote to each captured stream
  std::uint64_t err_bytes = 0;
  bool out_truncated() const { return out_bytes > out.size(); }
  bool err_truncated() const { return err_bytes > err.size(); }
};

// Runs the command to its end; standard input is /dev/null. When the child
// exits, members of its group still running are killed and what they had
// already written is read. A spawn failure (program missing, not executable,
// bad working folder) is the error; everything after the start is the outcome.
std::expected<Outcome, SpawnError> run(const Command& command, const RunOptions& options = {});

// A started child with the pipes the caller asked for. States: running (pid
// valid, not reaped) -> reaped (an Exit was returned by try_wait/wait). Dropping
// a running Child kills its group and reaps it. One owner at a time.
class Child {
 public:
  struct Options {
    Stream stdin_stream = Stream::null;
    Stream stdout_stream = Stream::null;
    Stream stderr_stream = Stream::null;
  };

  static std::expected<Child, SpawnError> spawn(const Command& command, const Options& options);

  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  // A descriptor that polls readable once the child has exited (for poll loops
  // that also wait on the pipes); -1 when the kernel has no pidfd.
  int exit_fd() const { return pidfd_.get(); }
  // The caller's ends of the pipes (Stream::capture); empty when not asked for
  // or already taken.
  UniqueFd take_stdin() { return std::move(stdin_); }
  UniqueFd take_stdout() { return std::move(stdout_); }
  UniqueFd take_stderr() { return std::move(stderr_); }

  // The exit when the child has ended (and reaps it), else nothing. Never blocks.
  std::optional<Exit> try_wait();
  // Waits until the child ends or the deadline passes (nothing then).
  std::optional<Exit> wait_until(std::chrono::steady_clock::time_point deadline);
  // Waits for the end.
  Exit wait();
  // Sends SIGKILL to the whole group while the child is not reaped; later calls
  // and calls after reaping do nothing.
  void kill_group();
  bool is_reaped() const { return reaped_.has_value(); }

 private:
  Child() = default;
  void release_and_kill();

  pid_t pid_ = -1;
  UniqueFd pidfd_;  // readable once the child has exited
  UniqueFd stdin_;
  UniqueFd stdout_;
  UniqueFd stderr_;
  std::optional<Exit> reaped_;
};

// The first executable regular file named `name` in the folders of `path_value`
// (a PATH value: folders separated by ":", an empty entry meaning the working
// folder). A name holding "/" is not looked up: nothing.
std::optional<std::filesystem::path> find_program(std::string_view name,
                                                  std::string_view path_value);
// The same on this process's PATH (or "/usr/local/bin:/usr/bin:/bin" when unset).
std::optional<std::filesystem::path> find_program(std::string_view name);

}  // namespace core::child_process
