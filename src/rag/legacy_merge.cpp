/*
 * Moves the conversations, vectors and mode files of an old rag.db into the current database, then
 * renames the old file so that later calls find nothing to do. Rows and mode files are committed
 * in separate transactions, and the entry count is checked before the old file is retired. An
 * error before the rename leaves the old file in place, and a repeated run skips the rows that
 * already arrived. The old connection must be closed before the file is renamed.
 */
#include "rag/legacy_merge.h"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <system_error>

#include "core/debug_text.h"
#include "core/file_stream.h"
#include "core/text_case.h"
#include "core/utf8.h"
#include "db/user_db/connection.h"
#include "db/user_db/encryption.h"
#include "logging/logging.h"
#include "rag/models.h"

namespace rag::legacy_merge {
namespace fs = std::filesystem;
namespace sqlite = platform::sqlite;
namespace {

// The salt is the first salt_bytes bytes of the file. A file that is missing or shorter gives
// nullopt, which open_legacy reports as not being a database.
std::optional<std::array<std::uint8_t, db::user_db::connection::salt_bytes>> read_salt(
    const fs::path& path) {
  core::InFile in(path, std::ios::binary);
  std::array<std::uint8_t, db::user_db::connection::salt_bytes> salt{};
  if (!in.read(reinterpret_cast<char*>(salt.data()), static_cast<std::streamsize>(salt.size()))) {
    return std::nullopt;
  }
  return salt;
}

Result<sqlite::Connection> open_legacy(const fs::path& path, std::string_view key) {
  sqlite::Options options;
  options.mode = sqlite::OpenMode::open_existing;
  // A plaintext file is opened with no key set; the caller's key is used only for an encrypted
  // one.
  if (db::user_db::encryption::brisvale_is_plaintext(path)) {
    Result<sqlite::Connection> opened = sqlite::Connection::open(path, options);
    if (!opened.has_value()) return error(fmt::format("open legacy rag.db: {}", opened.error()));
    return opened;
  }
  // The raw key depends on the salt as well as the passphrase, so it has to be derived from this
  // file's own salt.
  const auto salt = read_salt(path);
  if (!salt.has_value()) return error("key legacy rag.db: file is not a database");
  Result<sqlite::RawKey> raw = db::user_db::connection::derive_raw_key(key, *salt);
  if (!raw.has_value()) return error(fmt::format("key legacy rag.db: {}", raw.error()));
  options.key = *raw;
  Result<sqlite::Connection> opened = sqlite::Connection::open(path, options);
  if (!opened.has_value()) return error(fmt::format("key legacy rag.db: {}", opened.error()));
  return opened;
}

Result<std::int64_t> count_of(sqlite::Connection& connection, std::string_view sql) {
  BV_ASSIGN_OR_RETURN(sqlite::Statement query, connection.prepare(sql));
  BV_ASSIGN_OR_RETURN(const sqlite::Step step, query.step());
  if (step != sqlite::Step::row) return 0;
  return query.column_int64(0);
}

// The order of the tests decides. "User: hi" is a user_prompt, but "User: hi Assistant: hello" is
// an assistant_generation, because "assistant:" counts anywhere in the text while "user:" counts
// only at its start.
std::string provenance(const std::string& entry_type, const std::string& text) {
  if (entry_type == "summary") return "summary";
  const std::string lower = core::text::to_lower(text);
  if (lower.find("assistant:") != std::string::npos) return "assistant_generation";
  if (core::text::to_lower(core::utf8::trim_start_white_space(text)).starts_with("user:")) {
    return "user_prompt";
  }
  return "transcript";
}

Status merge_rows(sqlite::Connection& legacy, sqlite::Connection& current) {
  BV_ASSIGN_OR_RETURN(sqlite::Statement rows,
                      legacy.prepare("SELECT rowid, id, speaker_id, text, timestamp, embedding, "
                                     "verified, meeting_id, entry_type, created_at FROM "
                                     "conversations ORDER BY rowid"));
  // An immediate transaction takes the write lock before the first row is read, so another writer
  // cannot get in between the inserts. An error in any row returns before the commit.
  BV_ASSIGN_OR_RETURN(sqlite::Transaction tx, current.begin(sqlite::TransactionKind::immediate));
  // OR IGNORE makes a repeated merge harmless: a row whose rowid is already taken is skipped and
  // the existing entry stays as it is. The rowid is carried over because it links an entry to its
  // vector.
  BV_ASSIGN_OR_RETURN(
      sqlite::Statement insert,
      current.prepare(
          "INSERT OR IGNORE INTO rag_entries (rowid, id, speaker_id, text, timestamp, "
          "embedding, verified, meeting_id, entry_type, source_kind, created_at) VALUES "
          "(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11)"));
  BV_ASSIGN_OR_RETURN(sqlite::Statement stale,
                      current.prepare("DELETE FROM vec_conversations WHERE rowid = ?1"));
  BV_ASSIGN_OR_RETURN(
      sqlite::Statement vector,
      current.prepare("INSERT OR IGNORE INTO vec_conversations(rowid, embedding) VALUES (?1, ?2)"));
  BV_TRY(rows.for_each_row([&](const sqlite::Statement& row) -> Status {
    const std::int64_t rowid = row.column_int64(0);
    std::string speaker = row.column_text(2);
    const std::string text = row.column_text(3);
    const std::string entry_type = row.column_text(8);
    std::int64_t verified = row.column_int64(6);
    const std::string kind = provenance(entry_type, text);
    // Prompts are credited to the local user and marked verified, whatever speaker and flag the
    // old row had.
    if (kind == "user_prompt") {
      speaker = std::string(models::local_user_speaker);
      verified = 1;
    }
    const bool has_embedding = row.column_type(5) == sqlite::ColumnType::blob;
    // This copy is bound to two statements, so it has to live until both have stepped.
    const std::vector<std::uint8_t> blob =
        has_embedding ? row.column_blob(5) : std::vector<std::uint8_t>{};
    // In SQLite a reset keeps the old bindings. Without the clear, a row with no embedding,
    // meeting or creation time would inherit the value of the row before it.
    insert.reset();
    insert.clear_bindings();
    BV_TRY(insert.bind_int64(1, rowid));
    BV_TRY(insert.bind_text(2, row.column_text(1)));
    BV_TRY(insert.bind_text(3, speaker));
    BV_TRY(insert.bind_text(4, text));
    BV_TRY(insert.bind_int64(5, row.column_int64(4)));
    // A parameter left unbound is stored as NULL, which is how missing values are carried over
    // here and for the two optional columns below.
    if (has_embedding) {
      BV_TRY(insert.bind_blob(6, std::span<const std::uint8_t>(blob)));
    }
    BV_TRY(insert.bind_int64(7, verified));
    if (!row.is_null(7)) BV_TRY(insert.bind_text(8, row.column_text(7)));
    BV_TRY(insert.bind_text(9, entry_type));
    BV_TRY(insert.bind_text(10, kind));
    if (!row.is_null(9)) BV_TRY(insert.bind_text(11, row.column_text(9)));
    // The changes() test below reads the count of this insert, so no other write on current may
    // come between them.
    BV_TRY(insert.step());
    // vec0 ignores conflict clauses: a vector only for an entry this run inserted.
    if (current.changes() == 1 && !blob.empty()) {
      // Clears any vector left at this rowid, since inserting over it would fail and end the whole
      // merge.
      stale.reset();
      BV_TRY(stale.bind_int64(1, rowid));
      BV_TRY(stale.step());
      // No clear is needed here, as both parameters are bound anew each time.
      vector.reset();
      BV_TRY(vector.bind_int64(1, rowid));
      BV_TRY(vector.bind_blob(2, std::span<const std::uint8_t>(blob)));
      BV_TRY(vector.step());
    }
    return {};
  }));
  return tx.commit();
}

// Swaps everything after the last dot: "rag.db" with "db-wal" becomes "rag.db-wal".
fs::path with_extension(const fs::path& path, std::string_view extension) {
  fs::path out = path;
  out.replace_extension(extension);
  return out;
}

}  // namespace

// A legacy file without the table counts as success, and so does one where the lookup itself
// fails.
Status copy_mode_files(sqlite::Connection& legacy, sqlite::Connection& current) {
  const Result<std::int64_t> tables = count_of(
      legacy, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='mode_files'");
  if (!tables.has_value() || *tables == 0) return {};
  BV_ASSIGN_OR_RETURN(
      sqlite::Statement rows,
      legacy.prepare("SELECT id, mode_id, filename, mime, size_bytes, local_path, "
                     "char_count, status, error_message, created_at FROM mode_files"));
  BV_ASSIGN_OR_RETURN(sqlite::Transaction tx, current.begin(sqlite::TransactionKind::immediate));
  BV_ASSIGN_OR_RETURN(
      sqlite::Statement insert,
      current.prepare("INSERT OR IGNORE INTO mode_files (id, mode_id, filename, mime, size_bytes, "
                      "local_path, char_count, status, error_message, created_at) VALUES "
                      "(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)"));
  BV_TRY(rows.for_each_row([&](const sqlite::Statement& row) -> Status {
    insert.reset();
    insert.clear_bindings();
    // Columns are numbered from 0 and parameters from 1. The SELECT and the INSERT must list the
    // same columns in the same order for this loop to hold.
    for (int i = 0; i < 10; ++i) {
      const int param = i + 1;
      switch (row.column_type(i)) {
        case sqlite::ColumnType::null:
          // Nothing is bound, and the clear above makes that NULL.
          break;
        case sqlite::ColumnType::integer:
          BV_TRY(insert.bind_int64(param, row.column_int64(i)));
          break;
        // Types other than null and integer are carried over as text.
        default:
          BV_TRY(insert.bind_text(param, row.column_text(i)));
          break;
      }
    }
    BV_TRY(insert.step());
    return {};
  }));
  return tx.commit();
}

Status merge_legacy_rag_db_into(sqlite::Connection& current, const fs::path& legacy_path,
                                std::string_view key) {
  std::error_code ec;
  // After a successful merge the file has its retired name, so this test is what makes the merge
  // run once.
  if (!fs::exists(legacy_path, ec)) return {};
  logging::write("[RAG Storage] Merging legacy rag.db into brisvale.db (one-time)...");
  std::int64_t legacy_count = 0;
  {
    // The inner block closes the legacy connection before the rename below.
    BV_ASSIGN_OR_RETURN(sqlite::Connection legacy, open_legacy(legacy_path, key));
    const Result<std::int64_t> counted = count_of(legacy, "SELECT count(*) FROM conversations");
    if (!counted.has_value()) {
      return error(fmt::format("read legacy conversations: {}", counted.error()));
    }
    // The ALTER results are ignored because SQLite reports an error when the column already
    // exists. Older files need both columns, or the SELECT in merge_rows could not be prepared.
    legacy_count = *counted;
    (void)legacy.exec("ALTER TABLE conversations ADD COLUMN meeting_id TEXT");
    (void)legacy.exec(
        "ALTER TABLE conversations ADD COLUMN entry_type TEXT NOT NULL DEFAULT 'chat'");
    // Committed before the mode files are copied. If a later step fails, the next run reads the
    // same rows again and ignores them.
    BV_TRY(merge_rows(legacy, current));
    BV_TRY(copy_mode_files(legacy, current));
    // With 120 legacy conversations and only 100 entries in rag_entries, the merge fails here and
    // the legacy file keeps its name.
    BV_ASSIGN_OR_RETURN(const std::int64_t merged,
                        count_of(current, "SELECT count(*) FROM rag_entries"));
    if (merged < legacy_count) {
      return error(fmt::format(
          "merge verify failed: rag_entries={} < legacy conversations={}; legacy file kept", merged,
          legacy_count));
    }
  }
  const fs::path retired = with_extension(legacy_path, "db.merged.bak");
  // Makes way for the new retired copy. A failure is not checked, because the rename sets ec
  // afresh and decides the outcome.
  fs::remove(retired, ec);
  fs::rename(legacy_path, retired, ec);
  if (ec) return error(fmt::format("retire legacy rag.db: {}", ec.message()));
  // Side files go only after the main file has been renamed, and a failed removal does not fail
  // the merge.
  for (const std::string_view side : {"db-wal", "db-shm", "db-journal"}) {
    fs::remove(with_extension(legacy_path, side), ec);
  }
  logging::write("[RAG Storage] merged {} rag_entries from legacy rag.db; retired to {}",
                 legacy_count, core::debug_text::quoted(retired.string()));
  return {};
}

}  // namespace rag::legacy_merge
