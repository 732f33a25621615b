// The chat-stream cancellation registry: which chat streams are running, under
// which request ids, and which ids were cancelled before their stream started.
// One registry per process, registered as a shared state at start-up; the chat
// stream command starts each stream through it and the cancel command stops one.
//
// A request id is the 36-character textual form of a UUID (hyphens at 8, 13,
// 18 and 23, hexadecimal digits in either case elsewhere, any version).
//
// States of one id: unknown -> active (start) -> cancelled flag set (cancel) ->
// gone (the permit is released when the command returns). A cancel that finds
// no active stream records the id instead (at most 64 records, each for 120 s on
// the monotonic clock, oldest dropped first); the next start of that id consumes
// one record and fails with "Chat request cancelled".
//
// Threads: any. One mutex guards both collections; it is held for a few map
// operations only, never across a wait. A cancel sets the stream's flag under
// the mutex and wakes the stream's current wait wherever it runs. If an
// operation fails while holding the mutex the registry is broken for good and
// answers "Chat cancellation state is unavailable".
#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/async_cancellation.h"
#include "core/clock.h"
#include "core/result.h"

namespace api::chat {

inline constexpr std::string_view invalid_request_id_text = "Invalid chat request id";
inline constexpr std::string_view registry_unavailable_text =
    "Chat cancellation state is unavailable";
inline constexpr std::string_view request_cancelled_text = "Chat request cancelled";
inline constexpr std::string_view request_active_text = "Chat request is already active";

// How long a cancel that overtook its start is remembered, and how many are.
inline constexpr std::chrono::seconds early_cancel_lifetime{120};
inline constexpr std::size_t early_cancel_limit = 64;

// One running stream's flag: set by a cancel; `wake` fires when it is set or
// when the stream's entry leaves the registry.
struct CancelFlag {
  std::atomic<bool> cancelled{false};
  core::async::CancellationToken wake;
};

class ChatStreamCancellationRegistry;

// Held by the running command; releasing it (destruction) removes the request
// from the registry and wakes any wait on its flag.
class ChatStreamPermit {
 public:
  ChatStreamPermit(ChatStreamPermit&&) noexcept = default;
  ChatStreamPermit& operator=(ChatStreamPermit&&) noexcept = delete;
  ~ChatStreamPermit();

  bool is_cancelled() const { return flag_->cancelled.load(); }
  const std::shared_ptr<CancelFlag>& watcher() const { return flag_; }
  const std::string& request_id() const { return request_id_; }

 private:
  friend class ChatStreamCancellationRegistry;
  ChatStreamPermit(std::string id, std::shared_ptr<ChatStreamCancellationRegistry> registry,
                   std::shared_ptr<CancelFlag> flag)
      : request_id_(std::move(id)), registry_(std::move(registry)), flag_(std::move(flag)) {}

  std::string request_id_;
  std::shared_ptr<ChatStreamCancellationRegistry> registry_;
  std::shared_ptr<CancelFlag> flag_;
};

class ChatStreamCancellationRegistry
    : public std::enable_shared_from_this<ChatStreamCancellationRegistry> {
 public:
  // `clock` (monotonic time of early cancels) must outlive the registry.
  static std::shared_ptr<ChatStreamCancellationRegistry> create(
      const core::clock::Clock& clock = core::clock::system_clock());

  // Registers a stream: "Invalid chat request id", "Chat cancellation state is
  // unavailable", "Chat request cancelled" (an early cancel consumed) or "Chat
  // request is already active" (the running stream is left alone).
  Result<ChatStreamPermit> start(std::string_view request_id);

  // Sets the running stream's flag, or records the id as cancelled early.
  // "Invalid chat request id" or "Chat cancellation state is unavailable".
  Status cancel(std::string_view request_id);

  // How many ids are recorded as cancelled early (stale ones included until the
  // next start or cancel prunes them), and how many streams run.
  std::size_t early_cancels() const;
  std::size_t active() const;

 private:
  friend class ChatStreamPermit;
  explicit ChatStreamCancellationRegistry(const core::clock::Clock& clock) : clock_(clock) {}
  void release(const std::string& request_id);
  void prune_cancelled_requests();  // caller holds mutex_

  struct EarlyCancel {
    std::string request_id;
    core::clock::MonoTime recorded;
  };

  const core::clock::Clock& clock_;
  mutable std::mutex mutex_;
  bool broken_ = false;                                                 // guarded by mutex_
  std::map<std::string, std::shared_ptr<CancelFlag>> active_requests_;  // guarded by mutex_
  std::deque<EarlyCancel> cancelled_requests_;                          // guarded by mutex_
};

// Succeeds for a well-formed request id, else "Invalid chat request id".
Status validate_chat_stream_request_id(std::string_view request_id);

// Completes when the flag is set or the request has left the registry.
boost::asio::awaitable<void> wait_for_chat_cancellation(std::shared_ptr<CancelFlag> flag);

// The cancel command's body.
Status cancel_chat_stream_response(ChatStreamCancellationRegistry& cancellation,
                                   std::string_view request_id);

}  // namespace api::chat
