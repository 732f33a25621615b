/*
 * Applies a list of speaker changes to one card's stored lines in a single write transaction.
 * apply_speaker_revisions hands the work to apply_revisions and calls the change hook once that
 * has succeeded. For each revision the line's JSON is read, given the new text and written back;
 * then the revision is recorded, even when the card has no such line. An error returns early,
 * which drops the transaction guard before its commit and so undoes the revisions already applied.
 */
#include "db/user_db/conversations/speaker_revisions.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "db/user_db/conversations/change_hook.h"
#include "db/user_db/conversations/transcript_entries.h"

namespace db::user_db::conversations {

namespace {

using platform::sqlite::Connection;
using platform::sqlite::Step;

// Success passes through untouched; an error gets the failing step in front, so "disk full"
// becomes "update transcript entry failed: disk full".
Status prefixed(Status status, std::string_view prefix) {
  if (status.has_value()) return status;
  return error(fmt::format("{}: {}", prefix, status.error()));
}

Result<bool> card_exists(Connection& connection, std::string_view id) {
  BV_ASSIGN_OR_RETURN(auto query, connection.prepare("SELECT 1 FROM conversations WHERE id = ?1"));
  BV_TRY(query.bind_text(1, id));
  BV_ASSIGN_OR_RETURN(Step step, query.step());
  return step == Step::row;
}

// The line's stored entry_json, or none when no line has that id.
Result<std::optional<std::string>> read_line(Connection& connection, std::string_view card_id,
                                             std::string_view entry_id) {
  BV_ASSIGN_OR_RETURN(auto query,
                      connection.prepare("SELECT entry_json FROM conversation_transcript_entries "
                                         "WHERE conversation_id = ?1 AND entry_id = ?2"));
  BV_TRY(query.bind_text(1, card_id));
  BV_TRY(query.bind_text(2, entry_id));
  BV_ASSIGN_OR_RETURN(Step step, query.step());
  if (step != Step::row) return std::optional<std::string>();
  // A value of another type is an error and not none, because the caller takes none to mean that
  // there is no line to rewrite.
  if (query.column_type(0) != platform::sqlite::ColumnType::text) {
    return error("entry_json is not text");
  }
  return std::optional<std::string>(query.column_text(0));
}

// The text is held twice, in its own column and inside entry_json. One statement sets both, so
// they cannot drift apart here.
Status rewrite_line(Connection& connection, std::string_view card_id,
                    const SpeakerRevisionInput& revision, const std::string& entry_json) {
  BV_ASSIGN_OR_RETURN(auto update,
                      connection.prepare("UPDATE conversation_transcript_entries SET text = ?1, "
                                         "entry_json = ?2\n"
                                         "    WHERE conversation_id = ?3 AND entry_id = ?4"));
  BV_TRY(update.bind_text(1, revision.text));
  BV_TRY(update.bind_text(2, entry_json));
  BV_TRY(update.bind_text(3, card_id));
  BV_TRY(update.bind_text(4, revision.utterance_id));
  BV_TRY(update.step());
  return {};
}

// OR IGNORE keeps the first record when the same card, line and revision number come again,
// without an error. A missing label is stored as NULL, which keeps it distinct from an empty one.
Status record_revision(Connection& connection, std::string_view card_id,
                       const SpeakerRevisionInput& revision) {
  BV_ASSIGN_OR_RETURN(auto insert,
                      connection.prepare("INSERT OR IGNORE INTO speaker_revisions\n"
                                         "    (conversation_id, utterance_id, revision, "
                                         "previous_label, new_label, evidence_json, created_at)\n"
                                         "    VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
  BV_TRY(insert.bind_text(1, card_id));
  BV_TRY(insert.bind_text(2, revision.utterance_id));
  BV_TRY(insert.bind_int64(3, revision.revision));
  BV_TRY(revision.previous_label ? insert.bind_text(4, *revision.previous_label)
                                 : insert.bind_null(4));
  BV_TRY(revision.new_label ? insert.bind_text(5, *revision.new_label) : insert.bind_null(5));
  BV_TRY(insert.bind_text(6, revision.evidence_json));
  BV_TRY(insert.bind_int64(7, revision.created_at));
  BV_TRY(insert.step());
  return {};
}

Result<std::size_t> apply_revisions(Connection& connection, std::string_view conversation_id,
                                    const std::vector<SpeakerRevisionInput>& revisions) {
  // The write lock is taken before the card is looked up, so no other connection can delete the
  // card between the check and the writes.
  BV_ASSIGN_OR_RETURN(auto tx, write_transaction(connection));
  Result<bool> exists = card_exists(connection, conversation_id);
  if (!exists.has_value()) {
    return error(fmt::format("check conversation failed: {}", exists.error()));
  }
  if (!*exists) return 0;  // the guard rolls back; nothing was written

  // The given order counts: when two revisions name the same line, the second reads what the first
  // wrote, and its text is the one that stays.
  for (const SpeakerRevisionInput& revision : revisions) {
    Result<std::optional<std::string>> line =
        read_line(connection, conversation_id, revision.utterance_id);
    if (!line.has_value()) {
      return error(fmt::format("read transcript entry failed: {}", line.error()));
    }
    if (line->has_value()) {
      Result<core::json::Document> parsed = core::json::parse(**line);
      if (!parsed.has_value()) return std::unexpected(std::move(parsed).error());
      nlohmann::json value = parsed->root().raw();
      // Other members of the line stay as they were. The type check is needed because indexing an
      // array or a number by a string key throws.
      if (value.is_object()) value["text"] = revision.text;
      BV_ASSIGN_OR_RETURN(std::string json_text, canonical_json(value));
      BV_TRY(prefixed(rewrite_line(connection, conversation_id, revision, json_text),
                      "update transcript entry failed"));
    }
    BV_TRY(prefixed(record_revision(connection, conversation_id, revision),
                    "insert speaker revision failed"));
  }
  BV_TRY(tx.commit());
  // Counts the revisions given, not the rows changed: three revisions, one of them for an unknown
  // line, still give 3.
  return revisions.size();
}

}  // namespace

Result<std::size_t> apply_speaker_revisions(Connection& connection,
                                            std::string_view conversation_id,
                                            const std::vector<SpeakerRevisionInput>& revisions) {
  Result<std::size_t> applied = apply_revisions(connection, conversation_id, revisions);
  // By now the transaction inside apply_revisions has ended, so anything the hook sets off can
  // read the committed rows.
  if (applied.has_value()) change_hook::transcript_changed();
  return applied;
}

}  // namespace db::user_db::conversations
