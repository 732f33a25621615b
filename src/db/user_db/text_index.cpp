/*
 * Decides at open whether the text index still fits the database, by comparing SQLite's schema
 * version with the one recorded at the last rebuild. When they differ, check_at_open refills the
 * whole index from the rows and records the version in the same transaction, so the record never
 * vouches for a rebuild that was not committed.
 */
#include "db/user_db/text_index.h"

#include <cstdint>
#include <optional>

namespace db::user_db::text_index {
namespace sqlite = platform::sqlite;
namespace {

// The index emptied and filled again from the rows, as the migration that made it
// back-filled it: document rowid = row rowid * 8 + field.
constexpr std::string_view rebuild_sql = R"sql(
INSERT INTO meeting_text_index(meeting_text_index) VALUES ('delete-all');
INSERT INTO meeting_text_index(rowid, text)
SELECT rowid * 8, title FROM conversations WHERE title IS NOT NULL;
INSERT INTO meeting_text_index(rowid, text)
SELECT rowid * 8 + 1, summary FROM conversations WHERE summary IS NOT NULL;
INSERT INTO meeting_text_index(rowid, text)
SELECT rowid * 8 + 2, transcript FROM conversations WHERE transcript IS NOT NULL;
INSERT INTO meeting_text_index(rowid, text)
SELECT rowid * 8 + 3, text FROM conversation_transcript_entries WHERE text IS NOT NULL;
INSERT INTO meeting_text_index(rowid, text)
SELECT rowid * 8 + 4, content FROM messages WHERE source IS NULL AND content IS NOT NULL;
)sql";

Result<std::int64_t> schema_version(sqlite::Connection& connection) {
  // SQLite changes this number whenever the schema changes.
  BV_ASSIGN_OR_RETURN(sqlite::Statement statement, connection.prepare("PRAGMA schema_version"));
  BV_ASSIGN_OR_RETURN(const sqlite::Step step, statement.step());
  if (step != sqlite::Step::row) return error("PRAGMA schema_version gave no row");
  return statement.column_int64(0);
}

Result<std::optional<std::int64_t>> recorded_version(sqlite::Connection& connection) {
  BV_ASSIGN_OR_RETURN(
      sqlite::Statement statement,
      connection.prepare("SELECT schema_version FROM meeting_text_index_state WHERE id = 1"));
  BV_ASSIGN_OR_RETURN(const sqlite::Step step, statement.step());
  if (step != sqlite::Step::row) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>{statement.column_int64(0)};
}

}  // namespace

Result<Check> check_at_open(sqlite::Connection& connection) {
  // The common case reads two numbers without taking the write lock.
  BV_ASSIGN_OR_RETURN(const std::int64_t version, schema_version(connection));
  BV_ASSIGN_OR_RETURN(const std::optional<std::int64_t> recorded, recorded_version(connection));
  // An empty `recorded` never equals a number, so a database without a record is rebuilt as well.
  if (recorded == version) return Check::current;

  // Immediate takes the write lock at once, so no other connection can change the schema or the
  // rows between the reads below and the commit.
  BV_ASSIGN_OR_RETURN(sqlite::Transaction tx, connection.begin(sqlite::TransactionKind::immediate));
  // Read again under the write lock: rebuilding changes rows only, never the schema.
  BV_ASSIGN_OR_RETURN(const std::int64_t locked_version, schema_version(connection));
  // Multiplying by 8 leaves room for the field numbers 0 to 4, so documents of different tables
  // cannot collide: row 5 of conversations gives 40, 41 and 42, row 5 of the transcript entries
  // 43, and row 5 of messages 44. The index must be emptied first, as the same ids are inserted
  // again.
  BV_TRY(connection.exec(rebuild_sql));
  // The fixed id 1 with OR REPLACE keeps a single record, the row recorded_version reads.
  BV_ASSIGN_OR_RETURN(sqlite::Statement record,
                      connection.prepare("INSERT OR REPLACE INTO meeting_text_index_state"
                                         "(id, schema_version) VALUES (1, ?1)"));
  BV_TRY(record.bind_int64(1, locked_version));
  BV_TRY(record.step());
  BV_TRY(tx.commit());
  return Check::rebuilt;
}

}  // namespace db::user_db::text_index
