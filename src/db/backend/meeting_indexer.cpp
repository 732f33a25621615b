/*
 * Buffers the turns of one meeting in a background worker and writes them to the retrieval index
 * as merged chunks. A process-wide slot holds the worker's meeting id, queue and join handle:
 * start_for_meeting fills it, stop empties it and try_submit pushes into its queue. The loop in
 * run_worker decides when to cut, flush_buffer joins, splits and filters the text, and
 * store_or_keep sees each piece stored or kept. A closed queue is what ends the loop, so a stop
 * closes first and joins after. Where both locks are needed, transition is taken before
 * value_mutex.
 */
#include "db/backend/meeting_indexer.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <mutex>
#include <utility>

#include "core/async_deadline.h"
#include "core/async_mutex.h"
#include "core/blocking_pool.h"
#include "core/runtime.h"
#include "core/utf8.h"
#include "db/user_db/host.h"
#include "logging/logging.h"
#include "rag/filter.h"
#include "rag/storage.h"

namespace db::backend::meeting_indexer {
namespace {

// The queue handle here and the copy given to the worker reach the same queue, so try_submit can
// feed it and stop_handle can close it from outside.
struct Running {
  std::string meeting_id;
  core::async::Channel<TranscriptTurn> turns{queue_capacity};
  std::optional<core::async::JoinHandle<void>> task;
};

// transition may be held across a co_await; value_mutex is a plain mutex for brief reads and swaps
// of running and must not be. The split lets active_meeting answer during a long stop.
struct Slot {
  // Held for a whole start or stop, including the wait for a stopped worker.
  core::async::Mutex transition;
  std::mutex value_mutex;
  std::optional<Running> running;  // guarded by value_mutex; replaced under transition
  std::mutex options_mutex;
  WorkerOptions options;  // guarded by options_mutex
};

Slot& slot() {
  // Never destroyed: a task may still stop the indexer at process exit.
  static auto* const instance = new Slot();
  return *instance;
}

// Empties the slot and hands the worker to the caller, who must put it back or stop it. Callers
// hold transition, so no other start or stop can fill the gap in between.
std::optional<Running> take(Slot& s) {
  std::lock_guard lock(s.value_mutex);
  return std::exchange(s.running, std::nullopt);
}

void put(Slot& s, Running running) {
  std::lock_guard lock(s.value_mutex);
  s.running = std::move(running);
}

// The result is nested: the outer optional is empty when idle_tick passed first, the inner one
// when the channel is closed. The outer one has to be tested first, since the inner exists only if
// the receive finished.
boost::asio::awaitable<Wake> wait_with_timer(const core::async::Channel<TranscriptTurn>& turns) {
  core::async::Timed<std::optional<TranscriptTurn>> got =
      co_await core::async::with_deadline(turns.receive(), idle_tick);
  if (!got.has_value()) co_return Wake{Wake::Kind::timer, std::nullopt};
  if (!got->has_value()) co_return Wake{Wake::Kind::closed, std::nullopt};
  co_return Wake{Wake::Kind::turn, std::move(**got)};
}

// The closure owns its data because it runs on a pool thread. The generation is the one captured
// at the worker's start, so a store dropped since then refuses the chunk.
boost::asio::awaitable<Result<std::string>> store_on_pool(rag::indexer::Chunk chunk,
                                                          std::string meeting_id,
                                                          std::uint64_t generation) {
  auto step = [chunk = std::move(chunk), meeting_id, generation]() {
    return rag::indexer::store_chunk(chunk, meeting_id, generation);
  };
  core::async::TaskResult<Result<std::string>> ran =
      co_await core::async::run_blocking(std::move(step), "spawn_blocking join error: ");
  co_return ran;
}

boost::asio::awaitable<void> steady_pause(std::chrono::milliseconds duration) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, duration);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

// Must equal the text that store_on_pool passes to run_blocking; if the two differ, log_failed_try
// reports a join error as an ordinary flush error.
constexpr std::string_view join_error_prefix = "spawn_blocking join error: ";

// The steps a flush takes, resolved from the options once per worker.
struct Steps {
  StoreStep store;
  Pause pause;
  KeepStep keep;
};

// One try of the store step, its throw turned into an error like a join error.
boost::asio::awaitable<Result<std::string>> try_store(const Steps& steps, rag::indexer::Chunk chunk,
                                                      const std::string& meeting_id) {
  try {
    co_return co_await steps.store(std::move(chunk), meeting_id);
  } catch (const std::exception& e) {
    co_return error(std::string(join_error_prefix) + e.what());
  }
}

// Tells the two kinds of failure apart by their text: for "spawn_blocking join error: boom" the
// prefix is cut and "boom" alone follows the meeting id.
void log_failed_try(const std::string& meeting_id, std::size_t turns, const std::string& failure) {
  if (failure.starts_with(join_error_prefix)) {
    logging::write("[Indexer] spawn_blocking join error meeting={}: {}", meeting_id,
                   failure.substr(join_error_prefix.size()));
  } else {
    logging::write("[Indexer] flush error meeting={} turns={}: {}", meeting_id, turns, failure);
  }
}

// Stores one chunk, trying again after each pause; a chunk that no try stores
// is kept for a later start. A store dropped since the worker started refuses
// every try alike, so that chunk is kept at once.
boost::asio::awaitable<void> store_or_keep(const Steps& steps, rag::indexer::Chunk chunk,
                                           const std::string& meeting_id, std::size_t turns) {
  std::string failure;
  // attempt picks the pause after a failed try: 0, 1 and 2 give 250, 1000 and 2000 ms, and at 3
  // the loop ends. That makes four tries with at most 3.25 s of pauses, during which the worker
  // takes no turns and the queue may fill.
  for (std::size_t attempt = 0;; ++attempt) {
    // Each try gets a copy, so the chunk is still whole for the keep step below.
    Result<std::string> stored = co_await try_store(steps, chunk, meeting_id);
    if (stored.has_value()) {
      logging::write("[Indexer] flushed chunk id={} meeting={} turns={}", *stored, meeting_id,
                     turns);
      co_return;
    }
    failure = std::move(stored).error();
    log_failed_try(meeting_id, turns, failure);
    // The match is on the end of the error text; were that wording to change, a dropped store
    // would cost all three pauses before its chunk is kept.
    if (failure.ends_with("stale store generation") || attempt == store_retry_pauses.size()) break;
    const std::chrono::milliseconds pause = store_retry_pauses.at(attempt);
    logging::write("[Indexer] storing chunk again in {} ms: meeting={} turns={}", pause.count(),
                   meeting_id, turns);
    co_await steps.pause(pause);
  }
  Status kept = error("no way to keep the chunk");
  try {
    // A throw from the keep step becomes an error like a returned one, so the worker logs the loss
    // and goes on with later turns.
    kept = co_await steps.keep(std::move(chunk), meeting_id);
  } catch (const std::exception& e) {
    kept = error(e.what());
  }
  if (kept.has_value()) {
    logging::write("[Indexer] kept chunk for the next start: meeting={} turns={}", meeting_id,
                   turns);
  } else {
    logging::write("[Indexer] chunk lost: meeting={} turns={}: {}", meeting_id, turns,
                   kept.error());
  }
}

// Stores the buffered turns as one chunk (as pieces when it is too long).
boost::asio::awaitable<void> flush_buffer(std::vector<TranscriptTurn> turns,
                                          const std::string& meeting_id, const Steps& steps) {
  if (turns.empty()) co_return;
  std::string text;
  bool verified = false;
  // Turns are trimmed and joined by one space: " hi " and "there" give "hi there". A blank turn
  // adds no text but still counts for verified, which a single verified turn sets.
  for (const TranscriptTurn& turn : turns) {
    verified = verified || turn.verified;
    const std::string_view trimmed = core::utf8::trim_white_space(turn.text);
    if (trimmed.empty()) continue;
    if (!text.empty()) text += ' ';
    text += trimmed;
  }
  // run_worker cuts at a change of speaker or source, so the first turn's speaker and source hold
  // for the whole buffer.
  const TranscriptTurn& first = turns.front();
  std::vector<std::string> pieces;
  // A single long turn can pass this limit, because chunk_bytes cuts only a buffer that already
  // holds something.
  if (text.size() > rag::filter::max_bytes) {
    pieces = rag::indexer::split_chunk_text(text, rag::filter::max_bytes);
  } else {
    pieces.push_back(std::move(text));
  }
  for (std::string& piece : pieces) {
    // Each piece is judged alone: a filtered one is skipped while its neighbours are still stored.
    // The logged turn count is that of the whole buffer.
    if (!rag::filter::should_store_text(piece, first.entry_type)) {
      logging::write("[Indexer] dropped chunk (filtered): meeting={} chars={} turns={}", meeting_id,
                     piece.size(), turns.size());
      continue;
    }
    rag::indexer::Chunk chunk{.text = std::move(piece),
                              .speaker_id = first.speaker_id,
                              .timestamp = first.timestamp,
                              .verified = verified,
                              .entry_type = first.entry_type,
                              .source_kind = first.source_kind};
    co_await store_or_keep(steps, std::move(chunk), meeting_id, turns.size());
  }
}

WorkerOptions current_options() {
  Slot& s = slot();
  std::lock_guard lock(s.options_mutex);
  return s.options;
}

// Closing comes first because the worker leaves its loop only on a closed queue; a join without it
// would not return.
boost::asio::awaitable<void> stop_handle(Running running) {
  running.turns.close();
  if (!running.task.has_value()) co_return;
  const Status joined = co_await running.task->join();
  if (!joined.has_value()) logging::write("[Indexer] worker join error: {}", joined.error());
}

}  // namespace

// Fills the empty steps, stores chunks kept earlier, then reads turns until the queue closes. The
// id, queue and options are taken by value because the spawned task outlives the call that made
// it.
boost::asio::awaitable<void> run_worker(std::string meeting_id,
                                        core::async::Channel<TranscriptTurn> turns,
                                        WorkerOptions options) {
  const core::clock::Clock& clock = *options.clock;
  const Waiter wait = options.wait ? options.wait : Waiter(&wait_with_timer);
  Steps steps{std::move(options.store), std::move(options.pause), std::move(options.keep)};
  if (!steps.store) {
    const std::uint64_t generation = rag::storage::generation();
    steps.store = [generation](rag::indexer::Chunk chunk, std::string meeting) {
      return store_on_pool(std::move(chunk), std::move(meeting), generation);
    };
  }
  if (!steps.pause) steps.pause = &steady_pause;
  if (!steps.keep) {
    // The user signed in now owns the meeting's chunks, also when the store has
    // been dropped or handed to another user by the time one is kept.
    const std::shared_ptr<const db::user_db::host::Host> host = db::user_db::host::process_host();
    // uid is a Result resolved once, here. If it holds an error, that error answers each attempt
    // to keep a chunk, and store_or_keep logs the chunk as lost.
    steps.keep = [host, uid = db::user_db::host::signed_in_uid(*host)](
                     rag::indexer::Chunk chunk,
                     std::string meeting) -> boost::asio::awaitable<Status> {
      if (!uid.has_value()) co_return error(uid.error());
      // host and uid are members of the closure held in steps, which stays in the worker's frame
      // while the pool call is awaited, so references suffice.
      auto keep = [&host, &uid, chunk = std::move(chunk), meeting = std::move(meeting)] {
        return rag::indexer::keep_chunk(*host, *uid, chunk, meeting);
      };
      co_return co_await core::async::run_blocking(std::move(keep), "keep join error: ");
    };
  }
  // Turns submitted during this step wait in the queue; once 100 are waiting, try_submit refuses
  // more.
  if (options.store_kept) {
    co_await options.store_kept();
  } else {
    auto store_kept = [] {
      const rag::indexer::KeptOutcome kept =
          rag::indexer::store_kept_chunks(*db::user_db::host::process_host());
      if (kept.stored + kept.left + kept.dropped > 0) {
        logging::write("[Indexer] kept chunks: stored={} left={} dropped={}", kept.stored,
                       kept.left, kept.dropped);
      }
    };
    co_await core::async::run_blocking(std::move(store_kept));
  }
  std::vector<TranscriptTurn> buffer;
  std::size_t buffered_bytes = 0;
  std::optional<std::string> last_speaker;
  std::optional<std::string> last_source;
  core::clock::MonoTime last_flush = clock.monotonic_now();
  // last_flush is read after the store, so time spent on retries does not count towards the 15 s.
  // The closure refers to locals of this frame, so it has to be awaited here and not spawned.
  const auto flush = [&]() -> boost::asio::awaitable<void> {
    std::vector<TranscriptTurn> taken = std::exchange(buffer, {});
    buffered_bytes = 0;
    co_await flush_buffer(std::move(taken), meeting_id, steps);
    last_flush = clock.monotonic_now();
  };

  while (true) {
    Wake wake = co_await wait(turns);
    if (wake.kind == Wake::Kind::closed) break;
    if (wake.kind == Wake::Kind::timer) {
      // last_flush ages while the buffer is empty too: with a flush at 0 s and the next turn at 20
      // s, the idle tick at about 20.5 s already flushes that turn. While turns keep arriving less
      // than 500 ms apart no tick comes, and the cuts below limit the chunk instead.
      if (!buffer.empty() && clock.monotonic_now() - last_flush >= flush_after) co_await flush();
      continue;
    }
    TranscriptTurn& turn = *wake.turn;
    const bool speaker_change = last_speaker.has_value() && *last_speaker != turn.speaker_id;
    const bool source_change = last_source.has_value() && *last_source != turn.source_kind;
    // With 580 bytes buffered, a turn of 30 makes 610, over 600, so the 580 go out first and the
    // turn opens the next chunk. A 700-byte turn that meets an empty buffer is buffered whole.
    // Untrimmed text is counted, without the joining spaces.
    const std::size_t size = buffered_bytes + turn.text.size();
    if (!buffer.empty() && (speaker_change || source_change || size > chunk_bytes)) {
      co_await flush();
    }
    last_speaker = turn.speaker_id;
    last_source = turn.source_kind;
    buffered_bytes += turn.text.size();
    buffer.push_back(std::move(turn));
  }
  // Without this flush the talk since the last cut would be lost when the meeting ends.
  if (!buffer.empty()) co_await flush();
  logging::write("[Indexer] worker for meeting {} exiting", meeting_id);
}

void set_worker_options(WorkerOptions options) {
  Slot& s = slot();
  std::lock_guard lock(s.options_mutex);
  s.options = std::move(options);
}

// transition stays held to the end, so the old worker has finished its last chunk before the new
// one is spawned, and two concurrent starts cannot both spawn.
boost::asio::awaitable<void> start_for_meeting(std::string meeting_id) {
  Slot& s = slot();
  const core::async::Mutex::Guard guard = co_await s.transition.lock();
  if (std::optional<Running> running = take(s); running.has_value()) {
    if (running->meeting_id == meeting_id) {
      // take emptied the slot, so the untouched worker has to go back.
      put(s, std::move(*running));
      logging::write("[Indexer] start_for_meeting({}) \xE2\x80\x94 already running, no-op",
                     meeting_id);
      co_return;
    }
    logging::write("[Indexer] start_for_meeting({}) \xE2\x80\x94 stopping stale indexer for {}",
                   meeting_id, running->meeting_id);
    co_await stop_handle(std::move(*running));
  }
  Running fresh;
  fresh.meeting_id = meeting_id;
  // The worker gets a copy of the options as they are now; a later set_worker_options does not
  // reach it.
  fresh.task.emplace(
      core::async::runtime().spawn(run_worker(meeting_id, fresh.turns, current_options())));
  logging::write("[Indexer] started for meeting {}", meeting_id);
  put(s, std::move(fresh));
}

boost::asio::awaitable<void> stop() {
  Slot& s = slot();
  const core::async::Mutex::Guard guard = co_await s.transition.lock();
  std::optional<Running> running = take(s);
  if (!running.has_value()) {
    logging::write("[Indexer] stop() called with no active indexer (no-op)");
    co_return;
  }
  logging::write("[Indexer] stopping for meeting {}", running->meeting_id);
  co_await stop_handle(std::move(*running));
}

// Does not take transition and so does not wait for a stop. While a stopped worker drains, the
// slot is already empty and the answer is nullopt.
std::optional<std::string> active_meeting() {
  Slot& s = slot();
  std::lock_guard lock(s.value_mutex);
  if (!s.running.has_value()) return std::nullopt;
  return s.running->meeting_id;
}

bool try_submit(TranscriptTurn turn, std::string_view meeting_id) {
  Slot& s = slot();
  // A failed try_lock is a refusal, not a wait. Holding the guard keeps the worker from being
  // swapped or closed between the id check and the send.
  const std::optional<core::async::Mutex::Guard> guard = s.transition.try_lock();
  if (!guard.has_value()) return false;
  std::lock_guard lock(s.value_mutex);
  if (!s.running.has_value() || s.running->meeting_id != meeting_id) return false;
  switch (s.running->turns.try_send(std::move(turn))) {
    case core::async::SendStatus::sent:
      return true;
    case core::async::SendStatus::full:
      logging::write("[Indexer] channel full for meeting {} \xE2\x80\x94 dropping turn",
                     s.running->meeting_id);
      return false;
    case core::async::SendStatus::closed:
      break;
  }
  return false;
}

}  // namespace db::backend::meeting_indexer
