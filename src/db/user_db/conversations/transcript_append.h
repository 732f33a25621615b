// The live append of a meeting card's transcript: each batch of new lines from
// the interface (or a spooled meeting replayed when the database opens) creates
// or refreshes the card row and stores the lines the card does not hold yet, in
// one "BEGIN IMMEDIATE" transaction: all of the batch or none of it. A batch
// costs work in proportion to its own size: per entry one indexed existence
// check and at most one insert.
//
// A card written by older versions keeps its transcript as a JSON snapshot in
// conversations.transcript; its first batch moves that snapshot into entry rows
// before appending.
//
// Threads and blocking: database I/O on the caller's connection, on a
// blocking-pool worker. install() may be called from any thread, once at
// start-up.
//
// Failure: error texts as the interface sees them; the transaction is rolled
// back on every error.
#pragma once
#include <cstddef>
#include <expected>

#include "core/clock.h"
#include "core/result.h"
#include "db/user_db/spool/reconcile.h"
#include "platform/sqlite/sqlite.h"

namespace db::user_db::conversations {

// One batch: {"conversationId", "title", "createdAt", "updatedAt", "meetingId",
// "transcriptEntries"} (or an array in that order). The spool reads the same
// record.
using ConversationTranscriptProgress = spool::TranscriptBatch;

struct TranscriptAppendResult {
  std::size_t accepted_entries = 0;  // entries in the batch
  std::size_t appended_entries = 0;  // entries newly stored
};

constexpr auto json_record(core::json::Tag<TranscriptAppendResult>) {
  using core::json::field;
  return core::json::record<TranscriptAppendResult>(
      "TranscriptAppendResult", field<&TranscriptAppendResult::accepted_entries>("acceptedEntries"),
      field<&TranscriptAppendResult::appended_entries>("appendedEntries"));
}

// Stores `progress` on `connection` in its own write transaction. A time of 0
// in the batch stands for the current time of `clock`. Errors: "Invalid
// conversation data", "Invalid transcript entry", "read transcript failed: {}",
// "insert conversation progress failed: {}", "update conversation progress
// failed: {}", "check transcript entries failed: {}", "parse transcript failed:
// {}", the snapshot move's texts, "read transcript ordinal failed: {}", "check
// transcript duplicate failed: {}", the entry insert's texts, and the
// database's own text for the begin and the commit.
Result<TranscriptAppendResult> append_transcript_progress(
    platform::sqlite::Connection& connection, const ConversationTranscriptProgress& progress,
    const core::clock::Clock& clock = core::clock::system_clock());

// The spool merge's appender over append_transcript_progress: a refusal that no
// retry can cure (invalid card data or entries, a card whose legacy snapshot
// cannot be moved) is marked as an invalid batch; database failures are not.
std::expected<spool::AppendCounts, spool::AppendRefusal> append_spool_batch(
    platform::sqlite::Connection& connection, const spool::TranscriptBatch& batch,
    const core::clock::Clock& clock);

// Registers append_spool_batch (on the system clock) as the process
// reconciler's appender.
void install();

}  // namespace db::user_db::conversations
