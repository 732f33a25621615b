// One terminal tab: a child program (a shell, optionally running a command line)
// on a pseudo-terminal, with three threads of its own: "lumivar-writer-<id>"
// carries queued input to the terminal, "lumivar-reader-<id>" carries output to
// the replay buffer and the attached view, "lumivar-wait-<id>" waits for the
// child's end. The tab keeps its last 512 output chunks for replay, tracks
// bracketed paste, streams frames to at most one attached view, and kills the
// child's whole process group when the child ends, when the tab is killed, or
// when the last holder lets go of a session that still has one.
//
// States: running (from spawn) -> killed (input and process group taken away;
// the wait thread reports the end) -> exited (the child was reaped; input,
// master and process group gone; the exit frame sent). `exited` is final.
// Attachment: none, then view n after the n-th attach(); a later attach
// replaces the sink; detach(n) or detach(none) removes it. It survives the
// child's exit.
//
// Threads: any thread may call any member; nothing waits on the terminal (input
// goes through an unbounded queue). Every mutable field has its own mutex. Lock
// order: output before sink, last_output, paste and input; title before origin.
// The sink runs on the reader thread (data frames) and the wait thread (exit
// frame) with the output lock held, so frames arrive one at a time in output
// order: a sink must not call back into the same session.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "core/unique_fd.h"
#include "lumivar/term/connector.h"
#include "lumivar/term/output.h"
#include "lumivar/term/shell.h"

namespace lumivar::term {

// Replay chunks kept per tab.
inline constexpr std::size_t replay_chunks = 512;
// Output is read in blocks of this size.
inline constexpr std::size_t read_block_bytes = 8192;
// The error of write() and resize() once the child has gone.
inline constexpr std::string_view exited_text = "the terminal has exited";

// One output frame for the attached view: {"type":"data","data":...} or
// {"type":"exit"} (no exit status).
struct TermMessage {
  enum class Type { data, exit };
  Type type = Type::data;
  std::string data;
  // The frame's JSON text.
  std::string json() const;
};

using Sink = std::function<void(const TermMessage&)>;

// A tab as listed to the interface.
struct TermInfo {
  std::string id;
  std::string shell;  // the shell's label
  std::optional<tool::Connector> agent;
  std::string cwd;  // invalid UTF-8 replaced
  bool exited = false;
  std::optional<std::string> title;
  bool is_private = false;
  std::optional<std::string> origin;
};

constexpr auto json_record(core::json::Tag<TermInfo>) {
  using core::json::field;
  return core::json::record<TermInfo>(
      "TermInfo", field<&TermInfo::id>("id"), field<&TermInfo::shell>("shell"),
      field<&TermInfo::agent>("agent"), field<&TermInfo::cwd>("cwd"),
      field<&TermInfo::exited>("exited"), field<&TermInfo::title>("title"),
      field<&TermInfo::is_private>("private"), field<&TermInfo::origin>("origin"));
}

// The result of attaching a view.
struct Attached {
  std::string scrollback;
  bool exited = false;
  std::uint64_t view = 0;
};

constexpr auto json_record(core::json::Tag<Attached>) {
  using core::json::field;
  return core::json::record<Attached>("Attached", field<&Attached::scrollback>("scrollback"),
                                      field<&Attached::exited>("exited"),
                                      field<&Attached::view>("view"));
}

namespace detail {
class InputQueue;
}  // namespace detail

// The child's process group: released (dropped or taken away), it sends
// SIGKILL to the whole group.
class ProcessTree {
 public:
  // Error "invalid pid" for ids below 2.
  static Result<ProcessTree> adopt(pid_t pid);
  ProcessTree(ProcessTree&& other) noexcept : group_(std::exchange(other.group_, 0)) {}
  ProcessTree& operator=(ProcessTree&&) = delete;
  ProcessTree(const ProcessTree&) = delete;
  ~ProcessTree();
  pid_t group() const { return group_; }

 private:
  explicit ProcessTree(pid_t group) : group_(group) {}
  pid_t group_ = 0;
};

struct SpawnOptions {
  std::string id;
  shell::Shell shell = shell::Shell::bash;
  std::optional<tool::Connector> agent;
  std::uint16_t rows = 24;
  std::uint16_t cols = 80;
  // A command line for the shell to run (an agent program's start line).
  std::optional<std::string> line;
  // None: the home folder.
  std::optional<std::filesystem::path> cwd;
  bool is_private = false;
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::string& id() const { return id_; }
  const std::filesystem::path& cwd() const { return cwd_; }
  std::optional<pid_t> pid() const { return pid_; }
  std::optional<tool::Connector> agent() const { return agent_; }
  shell::Shell shell() const { return shell_; }
  bool is_private() const { return private_; }
  bool exited() const { return exited_.load(); }

  // Queues bytes for the child's input; "the terminal has exited" after the end.
  Status write(std::string_view bytes);
  // At least 2 rows and 10 columns. Errors: "the terminal has exited",
  // "resize: {}".
  Status resize(std::uint16_t rows, std::uint16_t cols);
  // Replaces the sink; answers the replay, the exited flag and this view's
  // number. Every chunk is either in the replay or framed to the new sink.
  Attached attach(Sink sink);
  // Removes the sink when `view` is none or the current view.
  void detach(std::optional<std::uint64_t> view);
  // Ends the child (SIGHUP) and its process group (SIGKILL), without waiting.
  void kill();
  TermInfo info() const;
  // The newest output, at most `max_bytes` bytes, cut at a character boundary.
  std::string recent_output(std::size_t max_bytes) const;
  std::chrono::steady_clock::duration quiet_for() const;
  // When the tab was created, and when output last arrived (the creation time
  // before any output).
  std::chrono::steady_clock::time_point started() const { return started_; }
  std::chrono::steady_clock::time_point last_output() const;
  void set_title(std::string title);
  void set_origin(std::optional<std::string> origin);
  // Whether bracketed paste is on in the tab.
  bool paste_on() const;

  // Called only by the tab's own reader and wait threads.
  void emit_output(const std::string& chunk);
  void emit_exit();

 private:
  friend Result<std::shared_ptr<Session>> spawn(const SpawnOptions& options);
  Session() = default;
  void mark_exited();

  std::string id_;
  std::filesystem::path cwd_;
  std::optional<pid_t> pid_;
  std::chrono::steady_clock::time_point started_;
  bool private_ = false;
  std::optional<tool::Connector> agent_;
  shell::Shell shell_ = shell::Shell::bash;

  mutable std::mutex sink_mutex_;
  std::shared_ptr<Sink> sink_;  // guarded by sink_mutex_
  std::atomic<std::uint64_t> view_{0};
  mutable std::mutex output_mutex_;
  std::deque<std::string> output_;  // guarded by output_mutex_
  mutable std::mutex input_mutex_;
  std::shared_ptr<detail::InputQueue> input_;  // guarded by input_mutex_
  mutable std::mutex master_mutex_;
  core::UniqueFd master_;  // guarded by master_mutex_; closed once the child exited
  mutable std::mutex killer_mutex_;
  core::UniqueFd pidfd_;  // guarded by killer_mutex_; signals the child
  mutable std::mutex tree_mutex_;
  std::optional<ProcessTree> tree_;  // guarded by tree_mutex_
  mutable std::mutex last_output_mutex_;
  std::chrono::steady_clock::time_point last_output_;  // guarded by last_output_mutex_
  mutable std::mutex paste_mutex_;
  PasteMode paste_;  // guarded by paste_mutex_
  mutable std::mutex title_mutex_;
  std::optional<std::string> title_;  // guarded by title_mutex_
  mutable std::mutex origin_mutex_;
  std::optional<std::string> origin_;  // guarded by origin_mutex_
  std::atomic<bool> exited_{false};
};

// Starts a tab (it is not registered anywhere). Errors: "no home folder", "open
// pseudo console: {}", the shell's "{} is not installed", "start {}: {}" (the
// shell's label), "terminal input: {}", "writer thread: {}", "terminal output:
// {}", "reader thread: {}", "wait thread: {}".
Result<std::shared_ptr<Session>> spawn(const SpawnOptions& options);

// The child's environment: this process's `environ` entries with PATH set to
// `path`, CLAUDECODE and CLAUDE_CODE_* removed, CLAUDE_CODE_SKIP_PROMPT_HISTORY=1
// for a private tab, TERM, COLORTERM and TERM_PROGRAM set, then `extra`.
std::vector<std::string> child_environment(
    const std::vector<std::string>& inherited, const std::string& path, bool is_private,
    const std::vector<std::pair<std::string, std::string>>& extra);

}  // namespace lumivar::term
