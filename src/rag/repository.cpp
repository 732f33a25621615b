/*
 * Writes, deletes and reads rag_entries rows together with their vectors. Storing an entry
 * resolves its source, filters its text, computes the embedding and hands row and vector to
 * vec_storage; a summary skips the filter and replaces the earlier summary of its meeting. Deletes
 * remove the vectors before the rows, inside one transaction. The readers select entry_columns and
 * turn each row into a record through parse_conversation_row. Code here that uses the connection
 * holds the ConnectionLock for as long as it does so, and fails with the not-initialised text when
 * there is no connection.
 */
#include "rag/repository.h"

#include <fmt/format.h>

#include <limits>
#include <utility>

#include "core/crypto.h"
#include "core/utf8.h"
#include "logging/logging.h"
#include "rag/classify.h"
#include "rag/embedding.h"
#include "rag/embedding_codec.h"
#include "rag/filter.h"
#include "rag/fts_rank.h"
#include "rag/preview.h"
#include "rag/storage.h"
#include "rag/vec_mirror.h"
#include "rag/vec_storage.h"

namespace rag::repository {
namespace sqlite = platform::sqlite;
namespace {

// parse_conversation_row reads these by index, 0 to 8, so a change of order or number here has to
// be matched there.
constexpr std::string_view entry_columns =
    "id, speaker_id, text, timestamp, embedding, verified, meeting_id, entry_type, source_kind";

// Clamps instead of wrapping. 2^64 - 1 becomes 2^63 - 1; a plain cast would give -1, and SQLite
// reads a negative LIMIT as no limit.
std::int64_t as_int(std::uint64_t n) {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(
      n, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
}

// The row, resolved, checked and ready to embed.
struct Prepared {
  vec_storage::ChunkRow row;
};

// A given entry_type is taken as it is; without one the text is classified. The type has to be
// settled before the filter runs, because the filter judges text and type together. Nothing is
// embedded or written here, so a rejected entry costs no model run.
Result<Prepared> prepare_entry(const NewEntry& entry, const core::clock::Clock& clock) {
  std::string entry_type;
  if (entry.entry_type.has_value()) {
    entry_type = *entry.entry_type;
  } else {
    logging::write(
        "[RAG Storage] No entry_type provided, using pattern-based classification as fallback");
    entry_type = std::string(classify::label_text(classify::classify_utterance(entry.text)));
  }
  BV_ASSIGN_OR_RETURN(EffectiveSource source,
                      resolve_source(entry.source_kind, entry.speaker_id, entry.verified));
  if (!filter::should_store_text(entry.text, entry_type)) {
    // The length reported is in bytes after trimming, not in characters; the row itself keeps the
    // text as it was given.
    return error(fmt::format("Text rejected by RAG filter (len={}, type={})",
                             core::utf8::trim_white_space(entry.text).size(), entry_type));
  }
  Prepared out;
  out.row.id = new_id();
  out.row.speaker_id = std::move(source.speaker_id);
  out.row.text = entry.text;
  out.row.timestamp = clock.unix_seconds();
  out.row.verified = source.verified;
  out.row.meeting_id = entry.meeting_id;
  out.row.entry_type = std::move(entry_type);
  out.row.source_kind = std::move(source.source_kind);
  return out;
}

Result<std::vector<models::ConversationEntry>> read_entries(sqlite::Statement& query) {
  std::vector<models::ConversationEntry> out;
  while (true) {
    BV_ASSIGN_OR_RETURN(const sqlite::Step step, query.step());
    if (step == sqlite::Step::done) break;
    // A row that does not parse is left out without an error, so the result can be shorter than
    // the query's row count. A failing step, by contrast, ends the whole read with its error.
    Result<models::ConversationEntry> entry = parse_conversation_row(query);
    if (entry.has_value()) out.push_back(std::move(*entry));
  }
  return out;
}

// `column` is formatted into the SQL because a column name cannot be bound as a parameter, so it
// has to be a literal from this code, as both callers pass; `value` is bound. `what` only words
// the log line.
Status clear_where(std::string_view column, std::string_view value, std::string_view what) {
  storage::ConnectionLock lock = storage::lock_connection();
  sqlite::Connection* connection = lock.get();
  if (connection == nullptr) return error(std::string(storage::database_not_initialized));
  // The work sits in a lambda so that an error at any step, from begin to commit, gets the same
  // prefix below.
  const auto run = [&]() -> Result<std::int64_t> {
    vec_mirror::WriteScope mirrored;
    BV_ASSIGN_OR_RETURN(sqlite::Transaction tx, lock.begin_write());
    BV_ASSIGN_OR_RETURN(
        sqlite::Statement rowids,
        connection->prepare(fmt::format("SELECT rowid FROM rag_entries WHERE {} = ?1", column)));
    BV_TRY(rowids.bind_text(1, value));
    // The rowids are collected first, so that no vector is deleted while the select is still being
    // stepped.
    std::vector<std::int64_t> found;
    BV_TRY(rowids.for_each_row([&](const sqlite::Statement& row) -> Status {
      found.push_back(row.column_int64(0));
      return {};
    }));
    // Vectors are addressed by rowid, and the rowids cannot be looked up once the entries are
    // deleted, so the vectors go first.
    for (const std::int64_t rowid : found) BV_TRY(vec_storage::delete_vector(lock, rowid));
    BV_ASSIGN_OR_RETURN(
        sqlite::Statement remove,
        connection->prepare(fmt::format("DELETE FROM rag_entries WHERE {} = ?1", column)));
    BV_TRY(remove.bind_text(1, value));
    fts_rank::note_entries_changed();
    BV_TRY(remove.step());
    // SQLite reports the rows of the latest insert, update or delete, so this has to be read
    // before another such statement runs on the connection.
    const std::int64_t removed = connection->changes();
    BV_TRY(tx.commit());
    mirrored.commit();
    return removed;
  };
  const Result<std::int64_t> removed = run();
  if (!removed.has_value()) {
    return error(fmt::format("Failed to delete conversations: {}", removed.error()));
  }
  logging::write("[RAG Storage] Cleared {} conversations for {} {}", *removed, what, value);
  return {};
}

}  // namespace

// Builds a version 4 UUID in lowercase hex from 16 random bytes.
std::string new_id() {
  Result<std::vector<std::uint8_t>> bytes = core::crypto::random_bytes(16);
  std::vector<std::uint8_t> b =
      bytes.has_value() ? std::move(*bytes) : std::vector<std::uint8_t>(16);
  // The high bits of bytes 6 and 8 carry the UUID's version and variant; the rest stay random. For
  // example, 0xAB in byte 6 becomes 0x4B, and 0xFF in byte 8 becomes 0xBF.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  std::string out;
  for (std::size_t i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the groups 8-4-4-4-12, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += fmt::format("{:02x}", b[i]);
  }
  return out;
}

// An absent kind counts as a transcript and keeps the caller's speaker and verified flag. For
// "user_prompt" both are ignored and replaced by the local user's id and true, so a caller cannot
// file a typed question under another speaker. "summary" is refused here; store_meeting_summary
// builds its row without this function.
Result<EffectiveSource> resolve_source(const std::optional<std::string>& source_kind,
                                       std::string speaker_id, bool verified) {
  if (!source_kind.has_value() || *source_kind == "transcript") {
    return EffectiveSource{"transcript", std::move(speaker_id), verified};
  }
  if (*source_kind == "user_prompt") {
    return EffectiveSource{"user_prompt", std::string(models::local_user_speaker), true};
  }
  return error(fmt::format("Unsupported authoritative source kind: {}", *source_kind));
}

// A rejected text or an embedding error returns before anything is written. The id returned is the
// one prepare_entry generated, not the rowid.
Result<std::string> store_conversation(const NewEntry& entry, const core::clock::Clock& clock) {
  BV_ASSIGN_OR_RETURN(Prepared prepared, prepare_entry(entry, clock));
  BV_ASSIGN_OR_RETURN(const std::vector<float> embedding,
                      embedding::generate_text_embedding(entry.text));
  BV_TRY(vec_storage::insert_chunk(prepared.row, embedding));
  logging::write("[RAG Storage] Stored {} for speaker {} (meeting: {}): {} chars",
                 prepared.row.entry_type, prepared.row.speaker_id,
                 debug_optional(prepared.row.meeting_id), entry.text.size());
  return prepared.row.id;
}

// One entry refused by prepare_entry or one failed embedding returns the error for the whole list,
// before any row is written. Blank texts are skipped instead, so the ids need not line up with
// `entries`: three entries with a blank second one give two ids, the second belonging to the third
// entry.
Result<std::vector<std::string>> store_conversations(const std::vector<NewEntry>& entries,
                                                     const core::clock::Clock& clock) {
  std::vector<vec_storage::ChunkRow> rows;
  for (const NewEntry& entry : entries) {
    if (core::utf8::is_blank(entry.text)) continue;
    BV_ASSIGN_OR_RETURN(Prepared prepared, prepare_entry(entry, clock));
    rows.push_back(std::move(prepared.row));
  }
  std::vector<std::vector<float>> embeddings;
  embeddings.reserve(rows.size());
  // embeddings[i] has to belong to rows[i], as insert_chunks receives the two lists side by side.
  for (const vec_storage::ChunkRow& row : rows) {
    BV_ASSIGN_OR_RETURN(std::vector<float> embedding, embedding::generate_text_embedding(row.text));
    embeddings.push_back(std::move(embedding));
  }
  BV_TRY(vec_storage::insert_chunks(rows, embeddings));
  std::vector<std::string> ids;
  ids.reserve(rows.size());
  // The ids are moved out only after the insert, which still reads them from the rows.
  for (vec_storage::ChunkRow& row : rows) ids.push_back(std::move(row.id));
  return ids;
}

// Takes the lock twice, first to find the meeting id and later to write, and runs the model in
// between, so that other users of the connection do not wait for it. Each call generates a new id,
// even when the summary has not changed.
Result<std::string> store_meeting_summary(std::string_view conversation_id,
                                          std::string_view summary,
                                          const core::clock::Clock& clock) {
  const std::string trimmed(core::utf8::trim_white_space(summary));
  if (trimmed.empty()) return error("Cannot index an empty summary");

  // The conversation's own id serves as the meeting id when its card is not found or has a null
  // meeting_id.
  std::string meeting_id(conversation_id);
  {
    storage::ConnectionLock lock = storage::lock_connection();
    sqlite::Connection* connection = lock.get();
    if (connection == nullptr) return error(std::string(storage::database_not_initialized));
    BV_ASSIGN_OR_RETURN(sqlite::Statement card,
                        connection->prepare("SELECT meeting_id FROM conversations WHERE id = ?1"));
    BV_TRY(card.bind_text(1, conversation_id));
    BV_ASSIGN_OR_RETURN(const sqlite::Step step, card.step());
    if (step == sqlite::Step::row && !card.is_null(0)) meeting_id = card.column_text(0);
  }

  BV_ASSIGN_OR_RETURN(const std::vector<float> embedding,
                      embedding::generate_text_embedding(trimmed));
  // This source_kind keeps the row out of the history readers below, which accept transcripts and,
  // for a meeting, the local user's prompts.
  vec_storage::ChunkRow row{.id = new_id(),
                            .speaker_id = "summary",
                            .text = trimmed,
                            .timestamp = clock.unix_seconds(),
                            .verified = true,
                            .meeting_id = meeting_id,
                            .entry_type = "summary",
                            .source_kind = "summary"};
  {
    storage::ConnectionLock lock = storage::lock_connection();
    sqlite::Connection* connection = lock.get();
    if (connection == nullptr) return error(std::string(storage::database_not_initialized));
    vec_mirror::WriteScope mirrored;
    fts_rank::CountScope counted;
    // Declared after the two scopes, so on an early return the transaction is destroyed before
    // them.
    BV_ASSIGN_OR_RETURN(sqlite::Transaction tx, lock.begin_write());
    BV_ASSIGN_OR_RETURN(sqlite::Statement old,
                        connection->prepare("SELECT rowid FROM rag_entries WHERE meeting_id = ?1 "
                                            "AND entry_type = 'summary'"));
    // Takes in all earlier summaries of the meeting, however many there are. Their removal and the
    // new insert share one commit, so the database never shows the meeting without a summary in
    // between.
    BV_TRY(old.bind_text(1, meeting_id));
    std::vector<std::int64_t> rowids;
    BV_TRY(old.for_each_row([&](const sqlite::Statement& r) -> Status {
      rowids.push_back(r.column_int64(0));
      return {};
    }));
    for (const std::int64_t rowid : rowids) BV_TRY(vec_storage::delete_vector(lock, rowid));
    BV_ASSIGN_OR_RETURN(sqlite::Statement remove,
                        connection->prepare("DELETE FROM rag_entries WHERE meeting_id = ?1 AND "
                                            "entry_type = 'summary'"));
    BV_TRY(remove.bind_text(1, meeting_id));
    fts_rank::note_entries_changed();
    BV_TRY(remove.step());
    BV_TRY(vec_storage::insert_row(lock, row, embedding));
    // The database commits first; the mirror and the count follow only when that has succeeded.
    BV_TRY(tx.commit());
    mirrored.commit();
    counted.commit();
  }
  logging::write("[RAG Storage] Indexed summary for meeting {} ({} chars)", meeting_id,
                 trimmed.size());
  return row.id;
}

// Removes whatever carries this meeting_id, summaries and typed questions included, as clear_where
// looks at neither entry_type nor source_kind.
Status clear_meeting_conversations(std::string_view meeting_id) {
  return clear_where("meeting_id", meeting_id, "meeting");
}

// Unverified rows go too, although get_speaker_history does not return them.
Status clear_speaker_conversations(std::string_view speaker_id) {
  return clear_where("speaker_id", speaker_id, "speaker");
}

// Expects a statement standing on a row with the columns of entry_columns. The types are checked
// because SQLite can hold a value of another type than the column declares, and its column
// functions would convert it silently.
Result<models::ConversationEntry> parse_conversation_row(const sqlite::Statement& row) {
  const auto text_at = [&row](int column) -> Result<std::string> {
    if (row.column_type(column) != sqlite::ColumnType::text) {
      return error(fmt::format("Invalid column type at index: {}, name: {}", column,
                               row.column_name(column)));
    }
    return row.column_text(column);
  };
  models::ConversationEntry entry;
  BV_ASSIGN_OR_RETURN(entry.id, text_at(0));
  BV_ASSIGN_OR_RETURN(entry.speaker_id, text_at(1));
  BV_ASSIGN_OR_RETURN(entry.text, text_at(2));
  if (row.column_type(3) != sqlite::ColumnType::integer) {
    return error(fmt::format("Invalid column type at index: 3, name: {}", row.column_name(3)));
  }
  entry.timestamp = row.column_int64(3);
  // Null leaves the embedding unset and a blob is decoded; a value of another type fails the row.
  switch (row.column_type(4)) {
    case sqlite::ColumnType::null:
      break;
    case sqlite::ColumnType::blob: {
      const std::vector<std::uint8_t> blob = row.column_blob(4);
      entry.embedding = embedding_codec::bytes_to_embedding(blob);
      break;
    }
    default:
      return error(fmt::format("Invalid column type at index: 4, name: {}", row.column_name(4)));
  }
  if (row.column_type(5) != sqlite::ColumnType::integer) {
    return error(fmt::format("Invalid column type at index: 5, name: {}", row.column_name(5)));
  }
  const std::int64_t verified = row.column_int64(5);
  // SQLite integers have 64 bits, but only the 32-bit range is accepted. Within it anything except
  // 0 is true: 2 gives true, while 2^31 is an error.
  if (verified < std::numeric_limits<std::int32_t>::min() ||
      verified > std::numeric_limits<std::int32_t>::max()) {
    return error(fmt::format("Integral value out of range at index: 5"));
  }
  entry.verified = verified != 0;
  // The one text column that may be null; in the others a null is reported as an invalid type.
  if (!row.is_null(6)) {
    BV_ASSIGN_OR_RETURN(std::string meeting, text_at(6));
    entry.meeting_id = std::move(meeting);
  }
  BV_ASSIGN_OR_RETURN(entry.entry_type, text_at(7));
  BV_ASSIGN_OR_RETURN(entry.source_kind, text_at(8));
  return entry;
}

// Newest first, so `limit` keeps the latest entries. An absent entry_types means no restriction,
// whereas an empty list produces "IN ()", which SQLite accepts and which matches nothing.
Result<std::vector<models::ConversationEntry>> get_meeting_history(
    std::string_view meeting_id, std::uint64_t limit,
    const std::optional<std::vector<std::string>>& entry_types) {
  storage::ConnectionLock lock = storage::lock_connection();
  sqlite::Connection* connection = lock.get();
  if (connection == nullptr) return error(std::string(storage::database_not_initialized));
  // The speaker id written out here repeats models::local_user_speaker, which resolve_source
  // stores. The two have to stay equal, or typed questions drop out of the history.
  std::string sql = fmt::format(
      "SELECT {} FROM rag_entries WHERE meeting_id = ?1 AND (source_kind = 'transcript' OR "
      "(source_kind = 'user_prompt' AND speaker_id = 'brisvale-local-user'))",
      entry_columns);
  // Parameter 1 is the meeting, the types follow from 2 and the limit comes last: two types give
  // "IN (?2, ?3)" and "LIMIT ?4". The binding below counts up in the same order.
  int next = 2;
  if (entry_types.has_value()) {
    std::string placeholders;
    for (std::size_t i = 0; i < entry_types->size(); ++i) {
      if (i > 0) placeholders += ", ";
      placeholders += fmt::format("?{}", next++);
    }
    sql += fmt::format(" AND entry_type IN ({})", placeholders);
  }
  sql += fmt::format(" ORDER BY timestamp DESC LIMIT ?{}", next);
  Result<sqlite::Statement> prepared = connection->prepare(sql);
  if (!prepared.has_value())
    return error(fmt::format("Failed to prepare query: {}", prepared.error()));
  const auto bind_and_read = [&]() -> Result<std::vector<models::ConversationEntry>> {
    BV_TRY(prepared->bind_text(1, meeting_id));
    int param = 2;
    if (entry_types.has_value()) {
      for (const std::string& type : *entry_types) BV_TRY(prepared->bind_text(param++, type));
    }
    BV_TRY(prepared->bind_int64(param, as_int(limit)));
    return read_entries(*prepared);
  };
  Result<std::vector<models::ConversationEntry>> rows = bind_and_read();
  if (!rows.has_value()) return error(fmt::format("Failed to query: {}", rows.error()));
  logging::write("[RAG Storage] Retrieved {} history entries for meeting {}", rows->size(),
                 meeting_id);
  return rows;
}

// Typed questions are stored as verified too, so it is the source_kind condition that keeps them
// out of this history.
Result<std::vector<models::ConversationEntry>> get_speaker_history(std::string_view speaker_id,
                                                                   std::uint64_t limit) {
  storage::ConnectionLock lock = storage::lock_connection();
  sqlite::Connection* connection = lock.get();
  if (connection == nullptr) return error(std::string(storage::database_not_initialized));
  Result<sqlite::Statement> prepared = connection->prepare(fmt::format(
      "SELECT {} FROM rag_entries WHERE speaker_id = ?1 AND source_kind = 'transcript' AND "
      "verified = 1 ORDER BY timestamp DESC LIMIT ?2",
      entry_columns));
  if (!prepared.has_value())
    return error(fmt::format("Failed to prepare query: {}", prepared.error()));
  const auto bind_and_read = [&]() -> Result<std::vector<models::ConversationEntry>> {
    BV_TRY(prepared->bind_text(1, speaker_id));
    BV_TRY(prepared->bind_int64(2, as_int(limit)));
    return read_entries(*prepared);
  };
  Result<std::vector<models::ConversationEntry>> rows = bind_and_read();
  if (!rows.has_value()) {
    return error(fmt::format("Failed to query conversations: {}", rows.error()));
  }
  logging::write("[RAG Storage] Retrieved {} history entries for speaker {}", rows->size(),
                 speaker_id);
  return rows;
}

// `limit` applies to the entries only, while the meeting count covers all matching rows: with
// limit 5 and 40 rows from 3 meetings, the result holds 5 entries and a count of 3. Entries of the
// current meeting, when one is given, are in neither.
Result<models::SpeakerPreamble> get_speaker_history_preamble(
    std::string_view speaker_id, const std::optional<std::string>& current_meeting_id,
    std::uint64_t limit) {
  storage::ConnectionLock lock = storage::lock_connection();
  sqlite::Connection* connection = lock.get();
  if (connection == nullptr) return error(std::string(storage::database_not_initialized));
  // Both queries share this condition, so ?1 and ?2 have the same meaning in each. With a current
  // meeting the limit is ?3, otherwise ?2. The null test matters when no current meeting is given,
  // since a comparison with null would already exclude such rows.
  const std::string condition =
      "speaker_id = ?1 AND source_kind = 'transcript' AND verified = 1 AND meeting_id IS NOT NULL" +
      std::string(current_meeting_id.has_value() ? " AND meeting_id != ?2" : "");
  Result<sqlite::Statement> prepared = connection->prepare(
      fmt::format("SELECT {} FROM rag_entries WHERE {} ORDER BY timestamp DESC LIMIT ?{}",
                  entry_columns, condition, current_meeting_id.has_value() ? 3 : 2));
  if (!prepared.has_value()) {
    return error(fmt::format("Failed to prepare preamble entries query: {}", prepared.error()));
  }
  const auto bind_and_read = [&]() -> Result<std::vector<models::ConversationEntry>> {
    BV_TRY(prepared->bind_text(1, speaker_id));
    int param = 2;
    if (current_meeting_id.has_value()) BV_TRY(prepared->bind_text(param++, *current_meeting_id));
    BV_TRY(prepared->bind_int64(param, as_int(limit)));
    return read_entries(*prepared);
  };
  Result<std::vector<models::ConversationEntry>> rows = bind_and_read();
  if (!rows.has_value()) {
    return error(fmt::format("Failed to query preamble entries: {}", rows.error()));
  }
  std::uint64_t meetings = 0;
  const auto count = [&]() -> Result<std::int64_t> {
    BV_ASSIGN_OR_RETURN(
        sqlite::Statement q,
        connection->prepare(
            fmt::format("SELECT COUNT(DISTINCT meeting_id) FROM rag_entries WHERE {}", condition)));
    BV_TRY(q.bind_text(1, speaker_id));
    if (current_meeting_id.has_value()) BV_TRY(q.bind_text(2, *current_meeting_id));
    BV_ASSIGN_OR_RETURN(const sqlite::Step step, q.step());
    if (step != sqlite::Step::row) return error("no row");
    return q.column_int64(0);
  };
  // A failed count is not passed on: the number stays 0 and the entries are still returned.
  if (const Result<std::int64_t> counted = count(); counted.has_value() && *counted > 0) {
    meetings = static_cast<std::uint64_t>(*counted);
  }
  logging::write("[RAG Storage] Preamble for speaker {}: {} entries across {} prior meetings",
                 speaker_id, rows->size(), meetings);
  return models::SpeakerPreamble{std::move(*rows), meetings};
}

}  // namespace rag::repository
