// Merging the spool of unsaved meetings (spool.h) back into the user's database.
// Every keyed open calls reconcile_into() with the connection it has just opened
// and migrated, before handing the connection out: each "<name>.json" file of the
// spool folder beside the database becomes one transcript batch appended to its
// meeting card (through the meetings store's appender), its summary fills an
// empty stored summary, and the file is removed. Each merged file is announced
// with the "spool-reconciled" event {conversationId, entries} and a
// "spool_reconciled" persistence-log line.
//
// Line logs ("<name>.jsonl", line_log.h) are merged after the spool files, the
// same way, as one batch of every readable line's entry (each entry id once,
// the card as the last readable line gives it): only a log that no writer holds
// (its exclusive lock taken without waiting), and removed while the lock is
// held. A log whose meeting still runs is passed over without a word; an empty
// one is removed; one without a readable line is set aside.
//
// A file that fails is reported ("spool_reconcile_failed" with the failure text)
// and never holds back the files after it:
//  - a file whose content can never merge (not JSON, no valid conversation id, a
//    record the store cannot read, a batch the store refuses as invalid) is set
//    aside as "<name>.json.failed", which later passes skip and the export still
//    reads, and a "spool_set_aside" line names it;
//  - a file that cannot be read stays where it is for a later pass;
//  - a database failure (the store's write, the summary update) leaves the file in
//    place and ends the pass, since the files after it would meet the same
//    database.
// After any failure, passes that start within the next 10 s skip the spool.
//
// Threads and blocking: a pass runs on the thread of the open (a blocking-pool
// worker) and does file and database I/O. Only one pass runs at a time in a
// Reconciler: a pass that finds another running returns at once, without
// waiting. The hooks are called on the pass's thread and must not open the user's
// database themselves.
//
// Failure: nothing reaches the caller; the connection stays usable.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "db/user_db/host.h"

namespace platform::sqlite {
class Connection;
}  // namespace platform::sqlite

namespace db::user_db::spool {

inline constexpr std::string_view set_aside_extension = ".failed";
// A spool file the merge has claimed: "{id}.json" renamed to "{id}.json.merging"
// before it is read, so that a save landing during the merge makes a new
// "{id}.json" that the merge leaves for the next pass instead of removing it
// unmerged. A claimed file left by a pass that did not end is merged by the next.
inline constexpr std::string_view claimed_extension = ".merging";
inline constexpr std::string_view recovered_title = "Recovered meeting";
inline constexpr std::string_view reconciled_event = "spool-reconciled";
// After a failed pass, passes starting within this time skip the spool.
inline constexpr std::chrono::seconds reconcile_backoff{10};

// One spool file as the meetings store's transcript batch: the card (created when
// missing), its title (only taken when the batch is not older than the card), its
// times and back-end meeting id, and the transcript entries to append (entries
// the card already holds are skipped by the store).
struct TranscriptBatch {
  std::string conversation_id;
  std::string title;
  std::int64_t created_at = 0;  // Unix ms; 0: the store uses the current time
  std::int64_t updated_at = 0;  // Unix ms; 0: the store uses the current time
  std::optional<std::string> meeting_id;
  std::vector<nlohmann::json> transcript_entries;  // the spool's entry objects, as sent
};

// Read from {"conversationId", "title", "createdAt", "updatedAt", "meetingId",
// "transcriptEntries"} or an array of those values in that order; conversationId
// and title are required, the times default to 0, the entries to none.
constexpr auto json_record(core::json::Tag<TranscriptBatch>) {
  using core::json::field;
  return core::json::record<TranscriptBatch>(
      "ConversationTranscriptProgress", {.accept_array = true},
      field<&TranscriptBatch::conversation_id>("conversationId"),
      field<&TranscriptBatch::title>("title"),
      field<&TranscriptBatch::created_at>("createdAt", {.default_if_missing = true}),
      field<&TranscriptBatch::updated_at>("updatedAt", {.default_if_missing = true}),
      field<&TranscriptBatch::meeting_id>("meetingId", {.default_if_missing = true}),
      field<&TranscriptBatch::transcript_entries>("transcriptEntries",
                                                  {.default_if_missing = true}));
}

// What the store did with a batch.
struct AppendCounts {
  std::size_t accepted = 0;  // entries of the batch that were well formed
  std::size_t appended = 0;  // entries newly stored
};

// Why the store did not take a batch.
struct AppendRefusal {
  std::string text;  // the store's error text, e.g. "Invalid transcript entry"
  // True when the batch itself can never be stored (an entry without a string
  // text or an integer timestamp...); false when the database failed (locked,
  // read-only, full, I/O), so the same batch may succeed later.
  bool batch_is_invalid = false;
};

// Stores one batch in its own write transaction on `connection`: all of it or
// nothing.
using TranscriptAppender = std::function<std::expected<AppendCounts, AppendRefusal>(
    platform::sqlite::Connection& connection, const TranscriptBatch& batch)>;

// Announces an application event to the interface (payload: JSON text).
using EventEmitter = std::function<void(std::string_view event, std::string payload_json)>;

struct ReconcileHooks {
  // Empty: nothing is merged and the spool waits.
  TranscriptAppender append;
  // Empty: no event is announced.
  EventEmitter emit;
};

// The createdAt and updatedAt of a spool file's batch, in Unix ms:
//  - id time: the first "_"-separated part of the id of at least 12 ASCII digits,
//    when it fits a signed 64-bit integer;
//  - createdAt: the file's createdAt when a positive integer, else the id time,
//    else the smallest positive integer entry timestamp, else 0;
//  - updatedAt: the file's updatedAt when a positive integer, else the largest
//    positive integer entry timestamp, else createdAt; never below createdAt.
struct SpoolTimes {
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  bool operator==(const SpoolTimes&) const = default;
};
SpoolTimes spool_times(std::string_view conversation_id, core::json::Value spool);

// What one pass did.
struct PassSummary {
  enum class Outcome {
    no_spool,     // no database folder, or no spool folder in it
    busy,         // another pass was running
    backing_off,  // a pass failed less than 10 s ago
    no_appender,  // no store to merge into
    ran,
  };
  Outcome outcome = Outcome::no_spool;
  std::size_t merged = 0;
  std::size_t set_aside = 0;
  std::size_t failed = 0;  // every failure, set aside or not
};

class Reconciler {
 public:
  explicit Reconciler(ReconcileHooks hooks = {});
  Reconciler(const Reconciler&) = delete;
  Reconciler& operator=(const Reconciler&) = delete;

  // Replaces the hooks for the passes that start afterwards.
  void set_hooks(ReconcileHooks hooks);
  void set_appender(TranscriptAppender append);
  void set_emitter(EventEmitter emit);

  // One pass over the spool folder beside `db_path` ("<folder>/spool"), merging
  // into `connection` (the open, migrated database of `uid`). Time and the
  // persistence log come from `host`; `uid` is used only for the log.
  PassSummary reconcile_into(const host::Host& host, const std::filesystem::path& db_path,
                             const std::string& uid, platform::sqlite::Connection& connection);

 private:
  ReconcileHooks hooks() const;

  mutable std::mutex hooks_mutex_;
  ReconcileHooks hooks_;   // guarded by hooks_mutex_
  std::mutex pass_mutex_;  // held for a whole pass, taken without waiting
  std::mutex backoff_mutex_;
  std::optional<std::chrono::steady_clock::time_point> last_failure_;  // guarded by backoff_mutex_
};

// The process's reconciler.
Reconciler& process_reconciler();

// A pass of the process's reconciler, shaped for host::set_spool_merge:
//   db::user_db::host::set_spool_merge(db::user_db::spool::reconcile_into);
void reconcile_into(const host::Host& host, const std::filesystem::path& db_path,
                    const std::string& uid, platform::sqlite::Connection& connection);

}  // namespace db::user_db::spool
