// The live ingest worker of the running meeting: transcript turns handed over by
// `store_conversation_entry` travel through a queue of 100 turns to one worker
// task, which merges consecutive talk of one speaker and one source kind into
// chunks of about 600 bytes and stores each chunk (with its embedding) in the
// retrieval index under the meeting's id. A chunk is also cut when 15 s have
// passed since the last flush and 500 ms pass without a turn, and the last one
// when the meeting ends (the queue is drained first). A chunk longer than the
// admission filter's 2,000 bytes is stored as pieces cut at white space.
//
// A chunk the store refuses is tried again after 250 ms, 1 s and 2 s (each try
// also waits out other writers in the database's busy handler); one that no try
// stores, and one whose store was dropped since the worker started (sign-out,
// another user), is kept on disk for the user the worker started for
// (rag/indexer.h), and the next worker start of that user stores it. The stop
// therefore ends only once the last chunk is stored or kept (or, when even
// keeping fails, its loss is logged).
//
// The meeting-session commands (commands.h) move the one slot: a start for a
// new meeting stops the worker of a stale one first; an end stops it whatever
// meeting it served.
//
// try_submit never waits: while a start or stop holds the slot, with no worker,
// for another meeting's turn, or with the queue full or closed it refuses, and
// the caller stores the turn directly.
//
// Log lines: "[Indexer] start_for_meeting({}) — already running, no-op",
// "[Indexer] start_for_meeting({}) — stopping stale indexer for {}", "[Indexer]
// started for meeting {}", "[Indexer] stop() called with no active indexer
// (no-op)", "[Indexer] stopping for meeting {}", "[Indexer] channel full for
// meeting {} — dropping turn", "[Indexer] dropped chunk (filtered): meeting={}
// chars={} turns={}", "[Indexer] flushed chunk id={} meeting={} turns={}",
// "[Indexer] flush error meeting={} turns={}: {}", "[Indexer] spawn_blocking
// join error meeting={}: {}", "[Indexer] storing chunk again in {} ms:
// meeting={} turns={}", "[Indexer] kept chunk for the next start: meeting={}
// turns={}", "[Indexer] chunk lost: meeting={} turns={}: {}", "[Indexer] kept
// chunks: stored={} left={} dropped={}", "[Indexer] worker for meeting {}
// exiting", "[Indexer] worker join error: {}".
//
// Threads: start_for_meeting and stop are coroutines for any strand; an async
// lock held for a whole start or stop (including the wait for the worker to
// drain) makes concurrent calls change the slot one at a time. The worker runs
// on the process runtime and its store steps on the blocking pool. try_submit
// may be called from any thread.
#pragma once
#include <array>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/async_channel.h"
#include "core/clock.h"
#include "core/result.h"
#include "rag/indexer.h"

namespace db::backend::meeting_indexer {

using rag::indexer::TranscriptTurn;

inline constexpr std::size_t queue_capacity = 100;
inline constexpr std::size_t chunk_bytes = 600;
inline constexpr std::chrono::milliseconds idle_tick{500};
inline constexpr std::chrono::seconds flush_after{15};
// The pauses before the second, third and fourth try of a chunk's store.
inline constexpr std::array<std::chrono::milliseconds, 3> store_retry_pauses{
    std::chrono::milliseconds(250), std::chrono::milliseconds(1000),
    std::chrono::milliseconds(2000)};

// Leaves a worker of the same meeting (byte-equal id) untouched; otherwise
// stops the one running and starts one for `meeting_id`.
boost::asio::awaitable<void> start_for_meeting(std::string meeting_id);

// Stops the worker, whichever meeting it serves, after it has stored what was
// queued; a no-op when none runs.
boost::asio::awaitable<void> stop();

// The meeting whose worker runs, if any.
std::optional<std::string> active_meeting();

// Offers a turn of `meeting_id` to the running worker without waiting; true
// when the worker's queue took it.
bool try_submit(TranscriptTurn turn, std::string_view meeting_id);

// --- The worker, with its waits and store step replaceable for tests ----------

// What one wait of the worker ended with.
struct Wake {
  enum class Kind { turn, closed, timer } kind = Kind::timer;
  std::optional<TranscriptTurn> turn;
};
// Waits for the next turn of `turns` or the idle tick, whichever comes first.
using Waiter =
    std::function<boost::asio::awaitable<Wake>(const core::async::Channel<TranscriptTurn>& turns)>;
// Stores one chunk under the meeting; the new id or the error text.
using StoreStep = std::function<boost::asio::awaitable<Result<std::string>>(
    rag::indexer::Chunk chunk, std::string meeting_id)>;
// Waits between two tries of a store.
using Pause = std::function<boost::asio::awaitable<void>(std::chrono::milliseconds)>;
// Keeps a chunk that no try stored for a later start; the error text when even
// that fails.
using KeepStep = std::function<boost::asio::awaitable<Status>(rag::indexer::Chunk chunk,
                                                              std::string meeting_id)>;
// Stores the chunks kept by earlier workers; run first by each worker.
using StoreKeptStep = std::function<boost::asio::awaitable<void>()>;

struct WorkerOptions {
  // The 15 s rule's clock. Must outlive the worker.
  const core::clock::Clock* clock = &core::clock::system_clock();
  // Empty: the receive raced against a 500 ms steady timer.
  Waiter wait;
  // Empty: rag::indexer::store_chunk on the blocking pool under the store
  // generation the worker started with.
  StoreStep store;
  // Empty: a steady timer.
  Pause pause;
  // Empty: rag::indexer::keep_chunk on the blocking pool for the user signed in
  // when the worker started.
  KeepStep keep;
  // Empty: rag::indexer::store_kept_chunks on the blocking pool.
  StoreKeptStep store_kept;
};

boost::asio::awaitable<void> run_worker(std::string meeting_id,
                                        core::async::Channel<TranscriptTurn> turns,
                                        WorkerOptions options);

// The options the slot's next workers run with (tests); empty options restore
// the defaults.
void set_worker_options(WorkerOptions options);

}  // namespace db::backend::meeting_indexer
