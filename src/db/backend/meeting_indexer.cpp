#include "db/backend/meeting_indexer.h"

#include <mutex>
#include <utility>

#include "core/async_mutex.h"
#include "logging/logging.h"

namespace db::backend::meeting_indexer {
namespace {

struct Slot {
  // Held for a whole start or stop, including (once there is a worker) the wait
  // for a stopped worker to end.
  core::async::Mutex transition;
  std::mutex value_mutex;
  std::optional<std::string> meeting;  // guarded by value_mutex; written under transition
};

Slot& slot() {
  // Never destroyed: a task may still stop the indexer at process exit.
  static auto* const instance = new Slot();
  return *instance;
}

std::optional<std::string> take(Slot& s) {
  std::lock_guard lock(s.value_mutex);
  return std::exchange(s.meeting, std::nullopt);
}

void put(Slot& s, std::string meeting_id) {
  std::lock_guard lock(s.value_mutex);
  s.meeting = std::move(meeting_id);
}

}  // namespace

boost::asio::awaitable<void> start_for_meeting(std::string meeting_id) {
  Slot& s = slot();
  const core::async::Mutex::Guard guard = co_await s.transition.lock();
  if (std::optional<std::string> running = take(s); running.has_value()) {
    if (*running == meeting_id) {
      put(s, std::move(*running));
      logging::write("[Indexer] start_for_meeting({}) \xE2\x80\x94 already running, no-op",
                     meeting_id);
      co_return;
    }
    logging::write("[Indexer] start_for_meeting({}) \xE2\x80\x94 stopping stale indexer for {}",
                   meeting_id, *running);
    // The retrieval indexer's stop (close its channel, wait for its worker) goes here.
  }
  // The retrieval indexer's worker is spawned here, fed by a channel of 100 turns.
  logging::write("[Indexer] started for meeting {}", meeting_id);
  put(s, std::move(meeting_id));
}

boost::asio::awaitable<void> stop() {
  Slot& s = slot();
  const core::async::Mutex::Guard guard = co_await s.transition.lock();
  const std::optional<std::string> running = take(s);
  if (!running.has_value()) {
    logging::write("[Indexer] stop() called with no active indexer (no-op)");
    co_return;
  }
  logging::write("[Indexer] stopping for meeting {}", *running);
  // The retrieval indexer's stop (close its channel, wait for its worker) goes here.
}

std::optional<std::string> active_meeting() {
  Slot& s = slot();
  std::lock_guard lock(s.value_mutex);
  return s.meeting;
}

}  // namespace db::backend::meeting_indexer
