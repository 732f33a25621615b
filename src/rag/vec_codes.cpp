/*
 * Keeps a compressed code row and a float row for vectors given to vec0, tied to a named embedding
 * space, and passes each change on to the in-memory mirror. Writing finds or adds the space, takes
 * the vector's position from vec0's own rowid table and stores both rows; a vector that no search
 * may use has its rows removed instead. The tables change before the mirror, so a failed statement
 * leaves the mirror as it was. Statements come from the lock's cache and are reset after a row is
 * read.
 */
#include "rag/vec_codes.h"

#include <algorithm>
#include <vector>

#include "rag/embedding.h"
#include "rag/embedding_codec.h"
#include "rag/vec_mirror.h"

namespace rag::vec_codes {
namespace sqlite = platform::sqlite;
Status create_tables(sqlite::Connection& connection) {
  BV_TRY(connection.exec(
      "CREATE TABLE IF NOT EXISTS rag_vector_spaces ( id INTEGER PRIMARY KEY, name TEXT NOT NULL "
      "UNIQUE )"));
  // The entry's rowid is the primary key, so INSERT OR REPLACE in write overwrites an entry's
  // earlier code, even one of another space.
  BV_TRY(connection.exec(
      "CREATE TABLE IF NOT EXISTS rag_vector_codes ( entry_rowid INTEGER PRIMARY KEY, space "
      "INTEGER NOT NULL, place INTEGER NOT NULL, code BLOB NOT NULL )"));
  return connection.exec(
      "CREATE TABLE IF NOT EXISTS rag_vector_floats ( entry_rowid INTEGER PRIMARY KEY, vector "
      "BLOB NOT NULL )");
}

Result<std::optional<std::int64_t>> find_space(storage::ConnectionLock& lock,
                                               std::string_view name) {
  BV_ASSIGN_OR_RETURN(sqlite::Statement* const select,
                      lock.cached("SELECT id FROM rag_vector_spaces WHERE name = ?1"));
  BV_TRY(select->bind_text(1, name));
  BV_ASSIGN_OR_RETURN(const sqlite::Step step, select->step());
  std::optional<std::int64_t> id;
  // A missing name leaves the id empty and is no error. The value is copied out before the reset,
  // which ends access to the row.
  if (step == sqlite::Step::row) id = select->column_int64(0);
  select->reset();
  return id;
}

Result<std::int64_t> space_id(storage::ConnectionLock& lock, std::string_view name) {
  BV_ASSIGN_OR_RETURN(const std::optional<std::int64_t> found, find_space(lock, name));
  if (found.has_value()) return *found;
  BV_ASSIGN_OR_RETURN(sqlite::Statement* const insert,
                      lock.cached("INSERT INTO rag_vector_spaces(name) VALUES (?1)"));
  BV_TRY(insert->bind_text(1, name));
  BV_TRY(insert->step());
  // The id column is an INTEGER PRIMARY KEY, hence the table's rowid; it must be read before
  // another insert on this connection.
  return lock.get()->last_insert_rowid();
}

Status write(storage::ConnectionLock& lock, std::int64_t rowid, std::span<const float> vector,
             std::string_view space) {
  // Removing, not just skipping, matters when an entry is embedded again: its old model's rows
  // would otherwise still describe a vector that vec0 has replaced.
  if (space == embedding::hash_space || vector.size() != embedding::dimensions) {
    return remove(lock, rowid);
  }
  BV_ASSIGN_OR_RETURN(const std::int64_t id, space_id(lock, space));
  // vec0 must already hold the vector, because its chunk and offset are read back from there.
  BV_ASSIGN_OR_RETURN(
      sqlite::Statement* const where,
      lock.cached("SELECT chunk_id, chunk_offset FROM vec_conversations_rowids WHERE rowid = ?1"));
  BV_TRY(where->bind_int64(1, rowid));
  BV_ASSIGN_OR_RETURN(const sqlite::Step step, where->step());
  if (step != sqlite::Step::row) {
    where->reset();
    return remove(lock, rowid);
  }
  const std::uint64_t place = vec_mirror::place(where->column_int64(0), where->column_int64(1));
  where->reset();
  const vec_mirror::Code code = vec_mirror::encode(vector);
  BV_ASSIGN_OR_RETURN(sqlite::Statement* const insert,
                      lock.cached("INSERT OR REPLACE INTO rag_vector_codes(entry_rowid, space, "
                                  "place, code) VALUES (?1, ?2, ?3, ?4)"));
  BV_TRY(insert->bind_int64(1, rowid));
  BV_TRY(insert->bind_int64(2, id));
  BV_TRY(insert->bind_int64(3, static_cast<std::int64_t>(place)));
  BV_TRY(insert->bind_blob(4, std::span<const std::uint8_t>(code)));
  BV_TRY(insert->step());
  const std::vector<std::uint8_t> floats = embedding_codec::embedding_to_bytes(vector);
  BV_ASSIGN_OR_RETURN(sqlite::Statement* const exact,
                      lock.cached("INSERT OR REPLACE INTO rag_vector_floats(entry_rowid, vector) "
                                  "VALUES (?1, ?2)"));
  BV_TRY(exact->bind_int64(1, rowid));
  BV_TRY(exact->bind_blob(2, std::span<const std::uint8_t>(floats)));
  BV_TRY(exact->step());
  // Last, once both rows are in, so the mirror is not told of a vector whose insert failed.
  vec_mirror::put(rowid, place, id, code);
  return {};
}

// Deleting rows that do not exist succeeds, so a rowid that never had a code is accepted.
Status remove(storage::ConnectionLock& lock, std::int64_t rowid) {
  BV_ASSIGN_OR_RETURN(sqlite::Statement* const remove_code,
                      lock.cached("DELETE FROM rag_vector_codes WHERE entry_rowid = ?1"));
  BV_TRY(remove_code->bind_int64(1, rowid));
  BV_TRY(remove_code->step());
  BV_ASSIGN_OR_RETURN(sqlite::Statement* const remove_floats,
                      lock.cached("DELETE FROM rag_vector_floats WHERE entry_rowid = ?1"));
  BV_TRY(remove_floats->bind_int64(1, rowid));
  BV_TRY(remove_floats->step());
  vec_mirror::erase(rowid);
  return {};
}

Result<std::optional<std::vector<float>>> read_vector(storage::ConnectionLock& lock,
                                                      std::int64_t rowid) {
  BV_ASSIGN_OR_RETURN(sqlite::Statement* const select,
                      lock.cached("SELECT vector FROM rag_vector_floats WHERE entry_rowid = ?1"));
  BV_TRY(select->bind_int64(1, rowid));
  BV_ASSIGN_OR_RETURN(const sqlite::Step step, select->step());
  std::optional<std::vector<float>> out;
  if (step == sqlite::Step::row) out = embedding_codec::bytes_to_embedding(select->column_blob(0));
  select->reset();
  return out;
}

Result<std::uint64_t> count_in_space(storage::ConnectionLock& lock, std::string_view space) {
  BV_ASSIGN_OR_RETURN(const std::optional<std::int64_t> id, find_space(lock, space));
  // A space the store has never met counts as zero; find_space is used so that counting does not
  // add it.
  if (!id.has_value()) return std::uint64_t{0};
  BV_ASSIGN_OR_RETURN(sqlite::Statement* const count,
                      lock.cached("SELECT count(*) FROM rag_vector_codes WHERE space = ?1"));
  BV_TRY(count->bind_int64(1, *id));
  BV_ASSIGN_OR_RETURN(const sqlite::Step step, count->step());
  const std::int64_t n = step == sqlite::Step::row ? count->column_int64(0) : 0;
  count->reset();
  return static_cast<std::uint64_t>(std::max<std::int64_t>(n, 0));
}

}  // namespace rag::vec_codes
