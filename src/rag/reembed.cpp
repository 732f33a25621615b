/*
 * Finds entries without a vector code in the model's space, embeds their texts and writes the
 * vectors back. run_batch collects rowids and texts under the store's lock, runs the model without
 * it, then locks again and writes after checking that the store generation and each text are
 * unchanged. start claims the running flag and spawns pass, which feeds each step's next_after
 * into the next run_batch until none is returned, a step fails or the generation moves on.
 */
#include "rag/reembed.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <string>
#include <utility>
#include <vector>

#include "core/blocking_pool.h"
#include "core/runtime.h"
#include "logging/logging.h"
#include "rag/embedding.h"
#include "rag/storage.h"
#include "rag/vec_codes.h"
#include "rag/vec_mirror.h"
#include "rag/vec_storage.h"

namespace rag::reembed {
namespace sqlite = platform::sqlite;
namespace {

// Rowids looked at by one statement, and statements per hold of the lock: a
// store that is nearly all in the model's space is walked in short holds.
constexpr std::int64_t window = 1024;
// One hold covers at most 64 * 1024 = 65536 rowids, whether or not entries exist at them.
constexpr int windows_per_hold = 64;
// Entries embedded by one step of a background pass.
constexpr std::size_t batch_entries = 16;

struct Pending {
  std::int64_t rowid = 0;
  std::string text;
  std::vector<float> vector;
};

std::atomic<bool>& running() {
  static std::atomic<bool> flag{false};
  return flag;
}

boost::asio::awaitable<void> pass() {
  std::int64_t after = 0;
  std::size_t total = 0;
  // Taken once for the whole pass: `after` means nothing in a store opened later, so a new
  // generation ends the loop.
  const std::uint64_t generation = storage::generation();
  const std::string space = embedding::instance().space();
  while (storage::generation() == generation) {
    auto work = [after] { return run_batch(after, batch_entries); };
    const Result<Step> step = co_await core::async::run_blocking(std::move(work));
    if (!step.has_value()) {
      logging::write("[RAG Storage] re-embedding stopped: {}", step.error());
      break;
    }
    total += step->embedded;
    if (!step->next_after.has_value()) break;
    after = *step->next_after;
  }
  if (total > 0) {
    logging::write("[RAG Storage] re-embedded {} entries into {}", total, space);
  }
  // start() refuses while the flag is set, so the loop's exits all have to lead here.
  running().store(false);
}

}  // namespace

Result<Step> run_batch(std::int64_t after, std::size_t max_entries) {
  if (!embedding::vector_leg_available()) return Step{};
  const std::string space = embedding::instance().space();
  std::vector<Pending> pending;
  std::int64_t scanned_to = after;
  std::int64_t last_rowid = 0;
  std::uint64_t generation = 0;
  {
    storage::ConnectionLock lock = storage::lock_connection();
    if (lock.get() == nullptr) return Step{};
    generation = lock.generation();
    BV_ASSIGN_OR_RETURN(const std::optional<std::int64_t> space_id,
                        vec_codes::find_space(lock, space));
    BV_ASSIGN_OR_RETURN(sqlite::Statement* const last,
                        lock.cached("SELECT max(rowid) FROM rag_entries"));
    BV_ASSIGN_OR_RETURN(const sqlite::Step has_last, last->step());
    // max(rowid) of an empty table is a row holding null; last_rowid then stays 0 and no window is
    // scanned.
    if (has_last == sqlite::Step::row && !last->is_null(0)) last_rowid = last->column_int64(0);
    last->reset();
    BV_ASSIGN_OR_RETURN(
        sqlite::Statement* const missing,
        lock.cached("SELECT e.rowid, e.text FROM rag_entries e WHERE e.rowid > ?1 AND e.rowid <= "
                    "?2 AND NOT EXISTS (SELECT 1 FROM rag_vector_codes v WHERE v.entry_rowid = "
                    "e.rowid AND v.space = ?3) ORDER BY e.rowid LIMIT ?4"));
    for (int w = 0; w < windows_per_hold && pending.size() < max_entries && scanned_to < last_rowid;
         ++w) {
      const std::int64_t upto = std::min(last_rowid, scanned_to + window);
      missing->reset();
      BV_TRY(missing->bind_int64(1, scanned_to));
      BV_TRY(missing->bind_int64(2, upto));
      // Without an id for the space, -1 stands in so that no code row matches and every entry
      // counts as missing.
      BV_TRY(missing->bind_int64(3, space_id.value_or(-1)));
      BV_TRY(missing->bind_int64(4, static_cast<std::int64_t>(max_entries - pending.size())));
      std::int64_t read_to = upto;
      while (true) {
        BV_ASSIGN_OR_RETURN(const sqlite::Step row, missing->step());
        if (row != sqlite::Step::row) break;
        pending.push_back({missing->column_int64(0), missing->column_text(1), {}});
        // A full batch ends the scan at its last row, not at the window's end. If rowids 1 to 16
        // fill a batch of 16, the next step goes on after 16; going on after 1024 would skip the
        // rest.
        if (pending.size() >= max_entries) read_to = missing->column_int64(0);
      }
      missing->reset();
      scanned_to = read_to;
    }
  }
  Step step;
  if (scanned_to < last_rowid) step.next_after = scanned_to;
  // An entry that fails here is already behind scanned_to, so this pass does not return to it; a
  // later pass starts at 0 and finds it again.
  std::erase_if(pending, [&space](Pending& p) {
    const Result<embedding::Embedding> embedded = embedding::instance().embed_uncached(p.text);
    if (!embedded.has_value() || embedded->space != space) return true;
    p.vector = embedded->values;
    return false;
  });
  if (pending.empty()) return step;

  storage::ConnectionLock lock = storage::lock_connection();
  if (lock.get() == nullptr || lock.generation() != generation) return Step{};
  vec_mirror::WriteScope mirrored;
  BV_ASSIGN_OR_RETURN(sqlite::Transaction tx, lock.get()->begin());
  BV_ASSIGN_OR_RETURN(sqlite::Statement* const current,
                      lock.cached("SELECT text FROM rag_entries WHERE rowid = ?1"));
  for (const Pending& p : pending) {
    current->reset();
    BV_TRY(current->bind_int64(1, p.rowid));
    BV_ASSIGN_OR_RETURN(const sqlite::Step found, current->step());
    const bool same = found == sqlite::Step::row && current->column_text(0) == p.text;
    current->reset();
    if (!same) continue;
    BV_TRY(vec_storage::replace_vector(lock, p.rowid, p.vector, space));
    ++step.embedded;
  }
  BV_TRY(tx.commit());
  // Comes after the database commit, so a failed commit leaves the mirror scope uncommitted.
  mirrored.commit();
  return step;
}

void start() {
  // The model is tested first: were the flag exchanged before it, a missing model would leave the
  // flag set with no pass to clear it.
  if (!embedding::vector_leg_available() || running().exchange(true)) return;
  (void)core::async::runtime().spawn(pass());
}

}  // namespace rag::reembed
