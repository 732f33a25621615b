// One Meeting Pi worker as the host sees it: the child process with its three
// pipes, the single writer of its standard input, the replies the host waits
// for, the active request, the model turn and the cancellation of model relays.
// Shared (std::shared_ptr) by the registry, the worker's reader, running
// commands and relays; released with the last holder, which kills a worker that
// still runs and deletes its private folder.
//
// Threads: every member function may be called from any thread. request() and
// send() are coroutines for the async runtime (they run on a strand and never
// block the thread); the worker's lines are read on a thread of its own
// (meeting_pi/registry.h starts it), and its standard input is written by one
// writer thread, so no caller ever blocks on a pipe.
#pragma once
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/async_cancellation.h"
#include "core/async_mutex.h"
#include "core/async_oneshot.h"
#include "core/child_process.h"
#include "core/result.h"
#include "meeting_pi/context.h"

namespace meeting_pi {

namespace detail {
class LineWriter;
}

// The last bytes of the worker's standard error, kept for crash reports.
class StderrTail {
 public:
  static constexpr std::size_t capacity = 4'096;
  void append(std::string_view chunk);
  std::string bytes() const;
  void close() { closed_.store(true); }
  bool closed() const { return closed_.load(); }

 private:
  mutable std::mutex mutex_;
  std::string bytes_;
  std::atomic<bool> closed_{false};
};

struct ModelTurnState {
  std::optional<std::string> continuation_token;
  bool open = false;
  std::uint8_t steps = 0;
};

struct CacheWarmSlot {
  struct Running {
    std::string request_id;
    core::async::CancellationToken cancel;
  };
  std::optional<Running> running;
  std::uint8_t started = 0;
};

// A worker reply: the result value or the failure text.
using Reply = Result<nlohmann::json>;

class MeetingPiSession {
 public:
  struct Parts {
    ContextOwner owner;
    std::string meeting_id;
    std::string journal_id;
    std::filesystem::path workspace;  // deleted with its contents on release
    core::child_process::Child child;
    core::UniqueFd stdin_pipe;
    std::shared_ptr<StderrTail> stderr_tail;
  };
  explicit MeetingPiSession(Parts parts);
  ~MeetingPiSession();
  MeetingPiSession(const MeetingPiSession&) = delete;
  MeetingPiSession& operator=(const MeetingPiSession&) = delete;

  const std::string& owner() const { return owner_; }
  ContextKind kind() const { return kind_; }
  const std::string& meeting_id() const { return meeting_id_; }
  const std::string& journal_id() const { return journal_id_; }
  const std::string& scope() const { return scope_; }
  const std::filesystem::path& workspace() const { return workspace_; }
  StderrTail& stderr_tail() const { return *stderr_tail_; }

  bool stopped() const { return stopped_.load(); }
  // Held for a whole prompt, sync or setup turn: turns of one session never
  // overlap, and waiting turns are served in arrival order.
  core::async::Mutex turn_lock;
  std::atomic<bool> hydrated{false};
  std::atomic<bool> setup_running{false};
  std::atomic<bool> setup_wanted{false};
  std::atomic<bool> setup_scheduled{false};
  std::atomic<std::uint8_t> setup_preemptions{0};
  std::atomic<std::uint8_t> setup_deferrals{0};
  std::atomic<std::uint64_t> setup_generation{0};

  // Sets the stop flag once; cancels model relays and the warm-up, closes the
  // model turn, fails every waiting request with "Meeting Pi worker stopped",
  // kills the worker's process group, reaps it (moments, at most 2 s) and
  // deletes the private folder. Later calls return once the first has
  // finished.
  void stop();

  // Writes one message; completes once the line is in the pipe. Errors:
  // "Meeting Pi worker is unavailable", "Could not encode Meeting Pi message",
  // "Meeting Pi message is too large", "Could not communicate with Meeting Pi".
  boost::asio::awaitable<Status> send(nlohmann::json message);
  // Queues one message for the writer without waiting for the pipe (the
  // output reader's answers); the encoding errors above, nothing later.
  Status post(const nlohmann::json& message);

  // Writes a message and waits for the worker's reply to its id. The time-out
  // covers the wait behind earlier lines, the write and the reply; a line
  // still queued at the time-out is never written.
  boost::asio::awaitable<Reply> request(nlohmann::json message,
                                        std::chrono::steady_clock::duration timeout);
  // Hands a worker result or error to the request waiting for `id`; a reply
  // nobody waits for is dropped (logged unless its waiter timed out).
  Status complete_pending(const std::string& id, Reply reply);

  Status begin_request(const std::string& id);
  void finish_request(const std::string& id);
  Result<bool> accepts_event(const std::string& id) const;

  Status reset_model_turn(bool open);
  void cancel_model_turn() { (void)reset_model_turn(false); }
  Result<std::optional<std::string>> advance_model_turn();
  Status store_continuation_token(std::string token);
  ModelTurnState model_turn() const;

  // Admits a model step of the running turn: a prompt or setup turn must be
  // active, no other model request may run and no warm-up may use this id;
  // unless `compaction`, the step is counted and yields the turn's
  // continuation token. Returns the relay's cancellation flag.
  struct ModelAdmission {
    core::async::CancellationToken cancel;
    std::optional<std::string> continuation_token;
  };
  Result<ModelAdmission> admit_model(const std::string& id, bool compaction);
  // Admits a prompt-cache warm-up (at most six per session), cancelling a
  // running warm-up with another id.
  Result<core::async::CancellationToken> admit_cache_warm(const std::string& id);

  // A running model relay's flag, raised by cancel_turn_models/stop.
  core::async::CancellationToken start_model(const std::string& id);
  void finish_model(const std::string& id);
  void cancel_turn_models();
  // Whether a model relay has not ended yet (cancelled ones included).
  bool model_relays_running() const;
  void cancel_models();
  void start_cache_warm(const std::string& id, core::async::CancellationToken cancel);
  void finish_cache_warm(const std::string& id);

  std::vector<std::filesystem::path> document_roots() const;
  void set_document_roots(std::vector<std::filesystem::path> roots);

  // The worker's exit text when it has exited ("exit status: 1"), else none.
  std::optional<std::string> try_exit_text();
  std::size_t timed_out_count() const;

 private:
  void remove_pending(const std::string& id);
  void remove_workspace();
  void note_timed_out(const std::string& id);

  const std::string owner_;
  const ContextKind kind_;
  const std::string meeting_id_;
  const std::string journal_id_;
  const std::string scope_;
  const std::filesystem::path workspace_;
  const std::shared_ptr<StderrTail> stderr_tail_;
  const std::shared_ptr<detail::LineWriter> writer_;

  std::mutex stop_mutex_;  // held through stop()
  std::atomic<bool> stopped_{false};
  std::mutex child_mutex_;
  core::child_process::Child child_;

  mutable std::mutex pending_mutex_;
  std::map<std::string, core::async::OneshotSender<Reply>> pending_;
  std::set<std::string> timed_out_;

  mutable std::mutex active_mutex_;
  std::optional<std::string> active_request_;

  mutable std::mutex turn_mutex_;
  ModelTurnState model_turn_;

  mutable std::mutex cancels_mutex_;
  std::map<std::string, core::async::CancellationToken> model_cancels_;
  CacheWarmSlot cache_warm_;

  mutable std::mutex roots_mutex_;
  std::vector<std::filesystem::path> document_roots_;
};

}  // namespace meeting_pi
