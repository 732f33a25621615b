/*
 * Adds a batch of transcript lines to a meeting card, creating the card if needed and skipping
 * lines it already holds. append does the work for both public entries: it checks the batch, opens
 * the write transaction, writes the card row, turns an old snapshot into entry rows, then inserts
 * the new lines and commits. The order matters, since the duplicate checks and the next ordinal
 * must see the moved rows. A refusal says whether the batch itself is at fault;
 * append_transcript_progress passes on only its text, append_spool_batch the whole of it.
 */
#include "db/user_db/conversations/transcript_append.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "db/user_db/conversations/change_hook.h"
#include "db/user_db/conversations/transcript_entries.h"
#include "db/user_db/conversations/transcript_snapshot.h"
#include "db/user_db/conversations/write.h"

namespace db::user_db::conversations {

namespace {

using Refusal = spool::AppendRefusal;
using Outcome = std::expected<TranscriptAppendResult, Refusal>;

// For faults that lie in the batch's own content, where another try with the same batch would end
// the same way.
std::unexpected<Refusal> invalid(std::string text) {
  return std::unexpected(Refusal{.text = std::move(text), .batch_is_invalid = true});
}

// Leaves batch_is_invalid at its default, since the steps reported this way fail on the database
// or on stored data. The text becomes, for example, "read transcript failed: " and the database's
// message.
std::unexpected<Refusal> failed(std::string_view step, const std::string& message) {
  return std::unexpected(Refusal{.text = fmt::format("{}: {}", step, message)});
}

// Whether the card row exists, and its legacy snapshot when it does.
struct StoredCard {
  bool exists = false;
  // None when the column is NULL. Only together with `exists` does it tell a card without a
  // snapshot from a card that is not there.
  std::optional<std::string> transcript;
};

Result<StoredCard> read_card(platform::sqlite::Connection& connection, std::string_view id) {
  BV_ASSIGN_OR_RETURN(auto query,
                      connection.prepare("SELECT transcript FROM conversations WHERE id = ?1"));
  BV_TRY(query.bind_text(1, id));
  BV_ASSIGN_OR_RETURN(auto step, query.step());
  StoredCard card;
  if (step != platform::sqlite::Step::row) return card;
  card.exists = true;
  if (!query.is_null(0)) card.transcript = query.column_text(0);
  return card;
}

// Chooses between update and insert by what read_card found in the same transaction, so the answer
// cannot go stale in between. `created_at` matters only for a new card; an existing one keeps its
// own.
Status write_card(platform::sqlite::Connection& connection, const StoredCard& card,
                  const ConversationTranscriptProgress& progress, std::int64_t created_at,
                  std::int64_t updated_at) {
  auto bind_meeting = [&](platform::sqlite::Statement& s, int index) {
    return progress.meeting_id ? s.bind_text(index, *progress.meeting_id) : s.bind_null(index);
  };
  // With a stored update time of 100, a batch at 90 changes neither title nor time, one at 100
  // replaces the title, and one at 120 replaces both. SQLite evaluates every SET expression
  // against the old row, so the title test still sees 100 although the same statement raises the
  // time.
  if (card.exists) {
    // The title follows only a batch at least as new as the card; the update
    // time never goes back; a stored meeting id is never replaced.
    BV_ASSIGN_OR_RETURN(auto update,
                        connection.prepare("UPDATE conversations\n"
                                           "    SET title = CASE WHEN ?1 >= updated_at THEN ?2 "
                                           "ELSE title END,\n"
                                           "        updated_at = MAX(updated_at, ?1),\n"
                                           "        meeting_id = COALESCE(meeting_id, ?3)\n"
                                           "    WHERE id = ?4"));
    BV_TRY(update.bind_int64(1, updated_at));
    BV_TRY(update.bind_text(2, progress.title));
    BV_TRY(bind_meeting(update, 3));
    BV_TRY(update.bind_text(4, progress.conversation_id));
    BV_TRY(update.step());
    return {};
  }
  // The snapshot column starts as NULL: a card created here keeps its lines as entry rows only, so
  // append has no snapshot to move for it later.
  BV_ASSIGN_OR_RETURN(
      auto insert,
      connection.prepare("INSERT INTO conversations\n"
                         "    (id, title, created_at, updated_at, transcript, resume_count, "
                         "meeting_id)\n"
                         "    VALUES (?1, ?2, ?3, ?4, NULL, 0, ?5)"));
  BV_TRY(insert.bind_text(1, progress.conversation_id));
  BV_TRY(insert.bind_text(2, progress.title));
  BV_TRY(insert.bind_int64(3, created_at));
  BV_TRY(insert.bind_int64(4, updated_at));
  BV_TRY(bind_meeting(insert, 5));
  BV_TRY(insert.step());
  return {};
}

Result<bool> has_entries(platform::sqlite::Connection& connection, std::string_view id) {
  BV_ASSIGN_OR_RETURN(auto query, connection.prepare("SELECT EXISTS(\n"
                                                     "    SELECT 1 FROM "
                                                     "conversation_transcript_entries\n"
                                                     "    WHERE conversation_id = ?1 LIMIT 1\n"
                                                     ")"));
  BV_TRY(query.bind_text(1, id));
  BV_ASSIGN_OR_RETURN(auto step, query.step());
  // EXISTS yields a row in either case, holding 0 or 1, so the column decides and not the mere
  // presence of a row.
  return step == platform::sqlite::Step::row && query.column_int64(0) != 0;
}

// The duplicate checks, prepared once per batch. A line with an id is stored
// already when a row has the same id, or when an id-less row (stored before ids
// existed) has the same content; a line without id is compared with id-less rows
// only. The id case runs as two lookups rather than one OR query because the
// planner answers the OR by scanning all of the card's rows, which makes a batch
// cost grow with the meeting; each lookup alone uses its partial index.
class DuplicateCheck {
 public:
  // The constructor is private, so an object exists only when both statements have been prepared.
  static Result<DuplicateCheck> prepare(platform::sqlite::Connection& connection) {
    BV_ASSIGN_OR_RETURN(auto by_id,
                        connection.prepare("SELECT EXISTS(\n"
                                           "    SELECT 1 FROM conversation_transcript_entries\n"
                                           "    WHERE conversation_id = ?1 AND entry_id = ?2\n"
                                           "    LIMIT 1\n"
                                           ")"));
    BV_ASSIGN_OR_RETURN(auto by_fingerprint,
                        connection.prepare("SELECT EXISTS(\n"
                                           "    SELECT 1 FROM conversation_transcript_entries\n"
                                           "    WHERE conversation_id = ?1 AND entry_id IS NULL\n"
                                           "      AND legacy_fingerprint = ?2 LIMIT 1\n"
                                           ")"));
    return DuplicateCheck(std::move(by_id), std::move(by_fingerprint));
  }

  // A miss by id goes on to the fingerprint lookup, so the caller must supply a fingerprint even
  // for a line that has an id.
  Result<bool> is_stored(std::string_view card_id, const std::optional<std::string>& entry_id,
                         const std::string& fingerprint) {
    if (entry_id.has_value()) {
      BV_ASSIGN_OR_RETURN(bool stored, exists(by_id_, card_id, *entry_id));
      if (stored) return true;
    }
    return exists(by_fingerprint_, card_id, fingerprint);
  }

 private:
  DuplicateCheck(platform::sqlite::Statement by_id, platform::sqlite::Statement by_fingerprint)
      : by_id_(std::move(by_id)), by_fingerprint_(std::move(by_fingerprint)) {}

  // Serves both statements, which must therefore keep the card id as ?1 and the key, an entry id
  // or a fingerprint, as ?2.
  static Result<bool> exists(platform::sqlite::Statement& query, std::string_view card_id,
                             std::string_view key) {
    query.reset();
    BV_TRY(query.bind_text(1, card_id));
    BV_TRY(query.bind_text(2, key));
    BV_ASSIGN_OR_RETURN(auto step, query.step());
    const bool found = step == platform::sqlite::Step::row && query.column_int64(0) != 0;
    // Ends the read at once, so that the statement does not stay active during the inserts and the
    // commit that follow.
    query.reset();
    return found;
  }

  platform::sqlite::Statement by_id_;
  platform::sqlite::Statement by_fingerprint_;
};

Outcome append(platform::sqlite::Connection& connection,
               const ConversationTranscriptProgress& progress, const core::clock::Clock& clock) {
  const std::string& card_id = progress.conversation_id;
  if (is_blank(card_id) || is_blank(progress.title)) return invalid("Invalid conversation data");
  // The whole batch is checked before the transaction opens: one bad line refuses all of them
  // without taking the write lock.
  for (const nlohmann::json& entry : progress.transcript_entries) {
    if (!validate_transcript_entry(entry).has_value()) {
      return invalid(std::string(invalid_entry_text));
    }
  }

  // A zero time in the batch means that none was given, and the current time stands in for it,
  // separately for each of the two. The clamp keeps a clock set before 1970 from giving a negative
  // time.
  const std::int64_t now = std::max<std::int64_t>(0, clock.unix_millis());
  const std::int64_t created_at = progress.created_at == 0 ? now : progress.created_at;
  const std::int64_t updated_at = progress.updated_at == 0 ? now : progress.updated_at;

  // From here on a return before the commit drops the guard and undoes everything, including the
  // card row and the lines inserted so far.
  auto tx = write_transaction(connection);
  if (!tx.has_value()) return std::unexpected(Refusal{.text = tx.error()});

  Result<StoredCard> card = read_card(connection, card_id);
  if (!card.has_value()) return failed("read transcript failed", card.error());
  if (Status written = write_card(connection, *card, progress, created_at, updated_at);
      !written.has_value()) {
    return failed(card->exists ? "update conversation progress failed"
                               : "insert conversation progress failed",
                  written.error());
  }
  // Asked before this call adds any line, so the answer tells whether earlier calls left entry
  // rows. If they did, the snapshot is left alone and cannot replace them.
  Result<bool> entries_exist = has_entries(connection, card_id);
  if (!entries_exist.has_value()) {
    return failed("check transcript entries failed", entries_exist.error());
  }

  // A card stored by an older version: its snapshot becomes entry rows once.
  if (card->exists && card->transcript.has_value() && !*entries_exist) {
    // The stored card's snapshot, not the batch, is at fault when it cannot be
    // read: the batch (a spool file) is kept, not set aside.
    Result<core::json::Document> snapshot = core::json::parse(*card->transcript);
    if (!snapshot.has_value()) {
      return failed("parse transcript failed", snapshot.error());
    }
    if (Status moved = replace_normalized_transcript(connection, card_id, snapshot->root().raw());
        !moved.has_value()) {
      // Whatever went wrong lies in the stored snapshot or the database, never
      // in the batch.
      return std::unexpected(Refusal{.text = std::move(moved).error()});
    }
  }

  // Must follow the snapshot move; read earlier, it would hand the new lines ordinals that the
  // moved rows already use.
  Result<std::int64_t> ordinal = next_ordinal(connection, card_id);
  if (!ordinal.has_value()) return failed("read transcript ordinal failed", ordinal.error());
  Result<DuplicateCheck> duplicates = DuplicateCheck::prepare(connection);
  if (!duplicates.has_value()) {
    return failed("check transcript duplicate failed", duplicates.error());
  }

  // Accepted counts all lines of the batch, duplicates too: three lines of which one is already
  // stored give 3 accepted and 2 appended.
  TranscriptAppendResult result{.accepted_entries = progress.transcript_entries.size()};
  for (const nlohmann::json& entry : progress.transcript_entries) {
    const std::optional<std::string> entry_id = usable_entry_id(entry);
    const std::optional<std::string> fingerprint = entry_fingerprint(entry);
    if (!fingerprint.has_value()) return invalid(std::string(invalid_entry_text));
    // The lookup runs on the connection that does the inserts, so it also sees lines added earlier
    // in this loop: of two lines with the same id in one batch, only the first is stored.
    Result<bool> stored = duplicates->is_stored(card_id, entry_id, *fingerprint);
    if (!stored.has_value()) return failed("check transcript duplicate failed", stored.error());
    if (*stored) continue;
    if (Status inserted = insert_normalized_entry(connection, card_id, *ordinal, entry, entry_id);
        !inserted.has_value()) {
      // Tells a line that cannot be serialized, which is the batch's fault, from a database
      // failure by the start of the message. The wording in insert_normalized_entry and this text
      // must change together. It is read before the move below takes the string away.
      const bool serialize = inserted.error().starts_with("serialize transcript entry failed");
      return std::unexpected(
          Refusal{.text = std::move(inserted).error(), .batch_is_invalid = serialize});
    }
    ++result.appended_entries;
    // Moves on only after an insert, so a skipped line leaves no gap: starting at 7, with the
    // second of three lines already stored, the others get 7 and 8.
    ++*ordinal;
  }

  if (Status committed = tx->commit(); !committed.has_value()) {
    return std::unexpected(Refusal{.text = std::move(committed).error()});
  }
  return result;
}

}  // namespace

Result<TranscriptAppendResult> append_transcript_progress(
    platform::sqlite::Connection& connection, const ConversationTranscriptProgress& progress,
    const core::clock::Clock& clock) {
  Outcome outcome = append(connection, progress, clock);
  // This result type carries text alone, so whether the batch was at fault is lost to the caller
  // here.
  if (!outcome.has_value()) return error(std::move(outcome).error().text);
  // Runs after the commit, and also when every line was a duplicate and nothing was appended.
  change_hook::transcript_changed();
  return *outcome;
}

std::expected<spool::AppendCounts, spool::AppendRefusal> append_spool_batch(
    platform::sqlite::Connection& connection, const spool::TranscriptBatch& batch,
    const core::clock::Clock& clock) {
  Outcome outcome = append(connection, batch, clock);
  // The refusal goes on unchanged, because the spool side needs batch_is_invalid to decide between
  // keeping a batch and setting it aside.
  if (!outcome.has_value()) return std::unexpected(std::move(outcome).error());
  return spool::AppendCounts{.accepted = outcome->accepted_entries,
                             .appended = outcome->appended_entries};
}

void install() {
  // The lambda captures nothing, so it stays valid after install returns. It fixes the clock to
  // the system one, while append_spool_batch itself takes whichever clock it is given.
  spool::process_reconciler().set_appender(
      [](platform::sqlite::Connection& connection, const spool::TranscriptBatch& batch) {
        return append_spool_batch(connection, batch, core::clock::system_clock());
      });
}

}  // namespace db::user_db::conversations
