/*
 * Creates, updates and deletes meeting cards together with their messages and transcript rows. A
 * save serialises the transcript before it begins a transaction, then writes the card row, the
 * entry rows and the messages, and commits last; an error on the way returns before the commit,
 * and the transaction guard rolls everything back. Deletes go the other way, with dependent rows
 * first and the card last. The resume counter is a single UPDATE followed by a read, with no
 * transaction begun here.
 */
#include "db/user_db/conversations/write.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/utf8.h"
#include "db/user_db/conversations/transcript_entries.h"
#include "db/user_db/conversations/transcript_snapshot.h"

namespace db::user_db::conversations {

using platform::sqlite::Connection;
using platform::sqlite::Statement;
using platform::sqlite::TransactionKind;

// Has no conflict clause, so an id already in the table makes the insert fail, and with it the
// whole new card.
const std::string_view insert_message_sql =
    "INSERT INTO messages (id, conversation_id, role, content, timestamp, attached_files, "
    "source, had_screenshot) VALUES (?1,?2,?3,?4,?5,?6,?7,?8)";

// Saving a known message again refreshes it without losing data: absent attachments keep the
// stored ones, and had_screenshot never goes back from 1 to 0 (stored 1, incoming 0 gives 1; a
// stored NULL counts as 0). `source` is not in the SET list, so the first one stays. The WHERE
// leaves a message alone when its id belongs to another card; that is no error, the row is just
// not changed.
const std::string_view upsert_message_sql =
    "INSERT INTO messages (id, conversation_id, role, content, timestamp, attached_files, "
    "source, had_screenshot) VALUES (?1,?2,?3,?4,?5,?6,?7,?8)\n"
    "    ON CONFLICT(id) DO UPDATE SET\n"
    "        role = excluded.role,\n"
    "        content = excluded.content,\n"
    "        timestamp = excluded.timestamp,\n"
    "        attached_files = COALESCE(excluded.attached_files, messages.attached_files),\n"
    "        had_screenshot = MAX(COALESCE(messages.had_screenshot, 0), excluded.had_screenshot)\n"
    "    WHERE messages.conversation_id = excluded.conversation_id";

namespace {

// The NULL bound for an absent value is what the COALESCE terms of the card update take as "keep
// the stored value".
Status bind_opt_text(Statement& s, int index, const std::optional<std::string>& value) {
  return value ? s.bind_text(index, *value) : s.bind_null(index);
}

// Only an absent value becomes NULL. A given 0 is bound as 0, so a resume_count of 0 does
// overwrite the stored count in an update.
Status bind_opt_int(Statement& s, int index, const std::optional<std::int64_t>& value) {
  return value ? s.bind_int64(index, *value) : s.bind_null(index);
}

// Runs one statement with the card id as ?1 (when it has a parameter); the
// number of rows it changed. Errors: "<failure>: <database message>".
Result<std::int64_t> run(Connection& connection, std::string_view sql,
                         std::optional<std::string_view> id, std::string_view failure) {
  Result<std::int64_t> changed = [&]() -> Result<std::int64_t> {
    BV_ASSIGN_OR_RETURN(auto statement, connection.prepare(sql));
    if (id) BV_TRY(statement.bind_text(1, *id));
    BV_TRY(statement.step());
    // changes() reports on the latest write of the connection, so it is read before any other
    // statement runs.
    return connection.changes();
  }();
  if (!changed.has_value()) return error(fmt::format("{}: {}", failure, changed.error()));
  return changed;
}

Status with_prefix(Status status, std::string_view prefix) {
  if (status.has_value()) return status;
  return error(fmt::format("{}: {}", prefix, status.error()));
}

// The snapshot text stored in conversations.transcript: none for an absent,
// null or empty-array transcript.
Result<std::optional<std::string>> transcript_text(const records::ChatConversationIO& card) {
  if (!card.transcript.has_value() || card.transcript->is_null()) return std::nullopt;
  // Since none means "not given" to the callers, saving [] leaves the stored snapshot and entry
  // rows as they are; it does not clear a transcript.
  if (card.transcript->is_array() && card.transcript->empty()) return std::nullopt;
  // Values of other kinds, such as an object, are serialised here as well;
  // replace_normalized_transcript refuses them later and the save is rolled back.
  BV_ASSIGN_OR_RETURN(std::string text, canonical_json(*card.transcript));
  return std::optional<std::string>(std::move(text));
}

// A blank summary counts as not given, so an update cannot erase a stored summary with it. A
// summary that is not blank is stored untrimmed.
std::optional<std::string> summary_value(const records::ChatConversationIO& card) {
  if (!card.summary.has_value() || is_blank(*card.summary)) return std::nullopt;
  return card.summary;
}

// Stored messages that the card's list does not contain are left alone; nothing is deleted here.
// The `false` passed on leaves had_screenshot to each message's own flag.
Status write_messages(Connection& connection, const records::ChatConversationIO& card,
                      std::string_view sql) {
  if (!card.messages.has_value()) return {};
  for (const records::ChatMessageIO& message : *card.messages) {
    BV_TRY(write_message(connection, card.id, message, card_message_source, sql, false));
  }
  return {};
}

}  // namespace

bool is_blank(std::string_view text) { return core::utf8::trim_white_space(text).empty(); }

Status write_message(Connection& connection, std::string_view card_id,
                     const records::ChatMessageIO& message, std::string_view default_source,
                     std::string_view statement_sql, bool had_screenshot) {
  // A message with a blank id or, below, an unknown role is skipped and reported as success, so
  // one such message does not undo the save of the rest.
  if (is_blank(message.id)) return {};
  if (message.role != "user" && message.role != "assistant" && message.role != "system") {
    return {};
  }
  std::optional<std::string> attached;
  if (message.attached_files.has_value()) {
    Result<std::string> text = canonical_json(*message.attached_files);
    if (!text.has_value()) {
      return error(fmt::format("insert message failed: {}", text.error()));
    }
    attached = std::move(*text);
  }
  // The message's own source wins over the caller's default, even when it is an empty string.
  const std::string source = message.source.value_or(std::string(default_source));
  Status written = [&]() -> Status {
    BV_ASSIGN_OR_RETURN(auto statement, connection.prepare(statement_sql));
    BV_TRY(statement.bind_text(1, message.id));
    BV_TRY(statement.bind_text(2, card_id));
    BV_TRY(statement.bind_text(3, message.role));
    BV_TRY(statement.bind_text(4, message.content));
    BV_TRY(statement.bind_int64(5, message.timestamp));
    BV_TRY(bind_opt_text(statement, 6, attached));
    BV_TRY(statement.bind_text(7, source));
    // The || binds tighter than ?:, so either flag alone is enough for 1.
    BV_TRY(statement.bind_int64(8, had_screenshot || message.had_screenshot ? 1 : 0));
    BV_TRY(statement.step());
    return {};
  }();
  return with_prefix(std::move(written), "insert message failed");
}

Status create_conversation(Connection& connection, const records::ChatConversationIO& card,
                           const core::clock::Clock& clock) {
  if (is_blank(card.id) || is_blank(card.title)) {
    return error(std::string(invalid_conversation_text));
  }
  // A clock set before 1970 gives 0 here, not a negative time.
  const std::int64_t now = std::max<std::int64_t>(0, clock.unix_millis());
  BV_ASSIGN_OR_RETURN(std::optional<std::string> transcript, transcript_text(card));
  // DEFERRED takes no lock yet, but the card INSERT comes first and takes the write lock. The
  // stale check in replace_normalized_transcript therefore already reads under that lock.
  BV_ASSIGN_OR_RETURN(auto tx, connection.begin(TransactionKind::deferred));

  Status inserted = [&]() -> Status {
    BV_ASSIGN_OR_RETURN(
        auto insert,
        connection.prepare("INSERT INTO conversations (id, title, created_at, updated_at, "
                           "summary, transcript, resume_count, last_resumed_at, meeting_id)\n"
                           "    VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9)"));
    BV_TRY(insert.bind_text(1, card.id));
    BV_TRY(insert.bind_text(2, card.title));
    // A time of 0 stands for "not given" and becomes the current time; other values are stored as
    // they are.
    BV_TRY(insert.bind_int64(3, card.created_at == 0 ? now : card.created_at));
    BV_TRY(insert.bind_int64(4, card.updated_at == 0 ? now : card.updated_at));
    BV_TRY(bind_opt_text(insert, 5, summary_value(card)));
    BV_TRY(bind_opt_text(insert, 6, transcript));
    BV_TRY(insert.bind_int64(7, card.resume_count.value_or(0)));
    BV_TRY(bind_opt_int(insert, 8, card.last_resumed_at));
    BV_TRY(bind_opt_text(insert, 9, card.meeting_id));
    BV_TRY(insert.step());
    return {};
  }();
  BV_TRY(with_prefix(std::move(inserted), "insert conversation failed"));
  // The transcript is kept twice, as text in the card row and as entry rows. `transcript` having a
  // value also guarantees that card.transcript has one, so the dereference is valid.
  if (transcript.has_value()) {
    BV_TRY(replace_normalized_transcript(connection, card.id, *card.transcript));
  }
  BV_TRY(write_messages(connection, card, insert_message_sql));
  return tx.commit();
}

Status update_conversation(Connection& connection, const records::ChatConversationIO& card) {
  if (is_blank(card.id) || is_blank(card.title)) {
    return error(std::string(invalid_conversation_text));
  }
  // Serialised before the transaction begins, so ill-formed UTF-8 fails without touching the
  // database.
  BV_ASSIGN_OR_RETURN(std::optional<std::string> transcript, transcript_text(card));
  BV_ASSIGN_OR_RETURN(auto tx, connection.begin(TransactionKind::deferred));

  // An updatedAt of 0 was not given: the stored time stays rather than dropping
  // the card to 1970 in every list ordered by update time.
  Result<std::int64_t> changed = [&]() -> Result<std::int64_t> {
    // COALESCE puts the new value first for most columns, so absent fields keep what is stored.
    // meeting_id has the opposite order: the stored id wins, and the given one only fills a NULL.
    // The title is always replaced, which is why a blank one is refused above.
    BV_ASSIGN_OR_RETURN(auto update,
                        connection.prepare("UPDATE conversations\n"
                                           "    SET title = ?1, updated_at = CASE WHEN ?2 = 0 "
                                           "THEN updated_at ELSE ?2 END,\n"
                                           "        summary = COALESCE(?3, summary),\n"
                                           "        transcript = COALESCE(?4, transcript),\n"
                                           "        resume_count = COALESCE(?5, resume_count),\n"
                                           "        last_resumed_at = COALESCE(?6, "
                                           "last_resumed_at),\n"
                                           "        meeting_id = COALESCE(meeting_id, ?7)\n"
                                           "    WHERE id = ?8"));
    BV_TRY(update.bind_text(1, card.title));
    BV_TRY(update.bind_int64(2, card.updated_at));
    BV_TRY(bind_opt_text(update, 3, summary_value(card)));
    BV_TRY(bind_opt_text(update, 4, transcript));
    BV_TRY(bind_opt_int(update, 5, card.resume_count));
    BV_TRY(bind_opt_int(update, 6, card.last_resumed_at));
    BV_TRY(bind_opt_text(update, 7, card.meeting_id));
    BV_TRY(update.bind_text(8, card.id));
    BV_TRY(update.step());
    return connection.changes();
  }();
  if (!changed.has_value()) {
    return error(fmt::format("update conversation failed: {}", changed.error()));
  }
  // SQLite counts the rows matched by the WHERE even if their values stay the same, so 0 means
  // that there is no card with this id.
  if (*changed == 0) return error(std::string(conversation_not_found_text));
  if (transcript.has_value()) {
    // A stale snapshot fails the whole save: the new title, summary and transcript text written
    // above are rolled back with it.
    BV_TRY(replace_normalized_transcript(connection, card.id, *card.transcript));
  }
  // The upsert lets a card be saved repeatedly with the same messages; the plain insert would fail
  // on the first known id.
  BV_TRY(write_messages(connection, card, upsert_message_sql));
  return tx.commit();
}

Result<bool> delete_conversation(Connection& connection, std::string_view id) {
  if (is_blank(id)) return false;
  // One write transaction: a failure part way leaves the card whole.
  BV_ASSIGN_OR_RETURN(auto tx, write_transaction(connection));
  BV_TRY(run(connection, "DELETE FROM messages WHERE conversation_id = ?1", id,
             "delete messages failed"));
  BV_TRY(run(connection, "DELETE FROM conversation_transcript_entries WHERE conversation_id = ?1",
             id, "delete transcript entries failed"));
  // Staged voiceprints have no foreign key to the card (diarization may stage
  // before the card exists), so they go explicitly with it.
  BV_TRY(run(connection, "DELETE FROM meeting_cluster_voiceprints WHERE conversation_id = ?1", id,
             "delete staged voiceprints failed"));
  BV_ASSIGN_OR_RETURN(
      std::int64_t deleted,
      run(connection, "DELETE FROM conversations WHERE id = ?1", id, "delete conversation failed"));
  BV_TRY(tx.commit());
  // Counts the card row only. For an id without a card, leftover messages, entries and voiceprints
  // are still deleted and committed, but the result is false.
  return deleted > 0;
}

// The same order as for one card, in one write transaction, so a failure at any table leaves all
// four as they were. The statements have no parameter, hence no id.
Status delete_all_conversations(Connection& connection) {
  BV_ASSIGN_OR_RETURN(auto tx, write_transaction(connection));
  BV_TRY(run(connection, "DELETE FROM messages", std::nullopt, "delete all messages failed"));
  BV_TRY(run(connection, "DELETE FROM conversation_transcript_entries", std::nullopt,
             "delete all transcript entries failed"));
  BV_TRY(run(connection, "DELETE FROM meeting_cluster_voiceprints", std::nullopt,
             "delete all staged voiceprints failed"));
  BV_TRY(run(connection, "DELETE FROM conversations", std::nullopt,
             "delete all conversations failed"));
  return tx.commit();
}

Result<std::int64_t> increment_resume_count(Connection& connection, std::string_view id,
                                            const core::clock::Clock& clock) {
  // A blank id gives 0 without writing, the same result as for an unknown card.
  if (is_blank(id)) return 0;
  const std::int64_t now = std::max<std::int64_t>(0, clock.unix_millis());
  Status updated = [&]() -> Status {
    // The sum is made inside the UPDATE, so two callers cannot both start from the same old count.
    // NULL becomes 1, and 4 becomes 5. The resume also counts as an update of the card, so
    // updated_at gets the same time.
    BV_ASSIGN_OR_RETURN(auto update,
                        connection.prepare("UPDATE conversations SET resume_count = "
                                           "COALESCE(resume_count, 0) + 1, last_resumed_at = ?1, "
                                           "updated_at = ?2 WHERE id = ?3"));
    BV_TRY(update.bind_int64(1, now));
    BV_TRY(update.bind_int64(2, now));
    BV_TRY(update.bind_text(3, id));
    BV_TRY(update.step());
    return {};
  }();
  BV_TRY(with_prefix(std::move(updated), "increment resume_count failed"));
  BV_ASSIGN_OR_RETURN(auto query,
                      connection.prepare("SELECT resume_count FROM conversations WHERE id = ?1"));
  BV_TRY(query.bind_text(1, id));
  BV_ASSIGN_OR_RETURN(auto step, query.step());
  // An unknown id passes the UPDATE without error, as no row matches; it shows up only here, as a
  // missing row, and gives 0.
  if (step != platform::sqlite::Step::row || query.is_null(0)) return 0;
  return query.column_int64(0);
}

}  // namespace db::user_db::conversations
