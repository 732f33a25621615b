/*
 * Holds the process-wide database connection of the retrieval store, its compiled statements, a
 * generation counter and one user's encryption key. init_rag_system finds the key, has a plain
 * database encrypted if needed, opens it, brings the schema up to date and merges an older store
 * while the connection is still private, then publishes it. From then on callers reach the
 * connection through lock_connection, whose ConnectionLock carries the mutex. drop_connection
 * closes the store and raises the generation, after which init_rag_system can open it afresh.
 */
#include "rag/storage.h"

#include <fmt/format.h>

#include <atomic>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/debug_text.h"
#include "core/paths.h"
#include "db/user_db/connection.h"
#include "db/user_db/encryption.h"
#include "logging/logging.h"
#include "rag/embedding.h"
#include "rag/legacy_merge.h"
#include "rag/models.h"
#include "rag/seams.h"
#include "rag/vec_codes.h"
#include "rag/vec_mirror.h"

namespace rag::storage {
namespace fs = std::filesystem;
namespace sqlite = platform::sqlite;
namespace {

struct SharedConnection {
  std::mutex mutex;
  std::optional<sqlite::Connection> connection;  // guarded by mutex
  // Compiled statements of `connection`; emptied whenever it is replaced or
  // closed (each holds the connection open). Guarded by mutex.
  ConnectionLock::Statements statements;
  // Atomic so that generation() can read it without waiting for whoever holds the mutex.
  std::atomic<std::uint64_t> generation{0};  // raised under mutex
};

SharedConnection& shared() {
  // Never destroyed: blocking-pool workers may still use it at process exit.
  static auto* const instance = new SharedConnection();
  return *instance;
}

// Uid and key are set and cleared together. They have their own mutex, so changing the key does
// not wait for a long query that holds the connection lock.
struct HeldKey {
  std::mutex mutex;
  std::optional<std::string> uid;  // guarded by mutex
  std::optional<std::string> key;  // guarded by mutex
};

HeldKey& held_key() {
  static auto* const instance = new HeldKey();
  return *instance;
}

// "open db failed: disk full" without the prefix "open db failed: " gives "disk full"; a text that
// does not start with the prefix comes back unchanged.
std::string strip_prefix(std::string text, std::string_view prefix) {
  if (text.starts_with(prefix)) text.erase(0, prefix.size());
  return text;
}

// `label` is a run-time format pattern and needs one {} to carry the database's message into the
// error.
Status exec_labelled(sqlite::Connection& connection, std::string_view sql, std::string_view label) {
  Status done = connection.exec(sql);
  if (!done.has_value()) return error(fmt::format(fmt::runtime(label), done.error()));
  return {};
}

// The name is pasted into the SQL text, so callers pass literals. A failed query reads as "not
// present"; the ALTER TABLE that follows then reports the error if the column does exist.
bool column_present(sqlite::Connection& connection, std::string_view column) {
  auto query = connection.prepare(
      fmt::format("SELECT COUNT(*) FROM pragma_table_info('rag_entries') WHERE name='{}'", column));
  if (!query.has_value()) return false;
  const Result<sqlite::Step> step = query->step();
  if (!step.has_value() || *step != sqlite::Step::row) return false;
  return query->column_int64(0) > 0;
}

// Adding source_kind and classifying the old rows must share the caller's transaction. If the
// column were committed alone and the process stopped, the next run would find it present and skip
// the UPDATE, leaving every old row as 'transcript'.
Status migrate_in_transaction(sqlite::Connection& connection) {
  if (!column_present(connection, "source_kind")) {
    logging::write("[RAG Storage] Migrating: Adding source_kind provenance column");
    BV_TRY(connection.exec(
        "ALTER TABLE rag_entries ADD COLUMN source_kind TEXT NOT NULL DEFAULT 'transcript'"));
    // The first matching WHEN wins, so the order matters: "User: hi Assistant: hello" becomes
    // 'assistant_generation' although it starts with "user:", and a summary stays 'summary'
    // whatever its text says. "  User: hi" becomes 'user_prompt', as leading spaces are trimmed.
    BV_TRY(connection.exec(
        "UPDATE rag_entries SET source_kind = CASE WHEN entry_type = 'summary' THEN 'summary' "
        "WHEN instr(lower(text), 'assistant:') > 0 THEN 'assistant_generation' "
        "WHEN lower(ltrim(text)) LIKE 'user:%' THEN 'user_prompt' ELSE 'transcript' END"));
  }
  // Runs on each opening, not just after the column is added. The speaker_id test limits it to
  // rows not yet claimed, so a repeat changes nothing and does not fire the full-text update
  // trigger again.
  BV_ASSIGN_OR_RETURN(sqlite::Statement claim,
                      connection.prepare("UPDATE rag_entries SET speaker_id = ?1, verified = 1 "
                                         "WHERE source_kind = 'user_prompt' AND speaker_id != ?1"));
  BV_TRY(claim.bind_text(1, models::local_user_speaker));
  BV_TRY(claim.step());
  return {};
}

// Matches a schema object of any kind by name. A failed query reads as "absent", which in
// init_schema leads to one more rebuild of the text index.
bool table_exists(sqlite::Connection& connection, std::string_view name) {
  auto query = connection.prepare("SELECT count(*) FROM sqlite_master WHERE name = ?1");
  if (!query.has_value() || !query->bind_text(1, name).has_value()) return false;
  const Result<sqlite::Step> step = query->step();
  return step.has_value() && *step == sqlite::Step::row && query->column_int64(0) > 0;
}

// Takes the data folder, else the home folder, else the current directory as the base of the
// per-user path.
fs::path legacy_rag_path(const db::user_db::host::Host& host, std::string_view uid) {
  fs::path base = core::paths::data_home(*host.env)
                      .or_else([&] { return core::paths::home_dir(*host.env); })
                      .value_or(fs::path("."));
  return base / "brisvale" / "profiles" / std::string(uid) / "rag.db";
}

// The error_code form does not throw; a path that cannot be examined counts as no file.
bool file_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

void log_vec_registration_once() {
  static std::once_flag once;
  std::call_once(once,
                 [] { logging::write("[RAG Storage] sqlite-vec auto-extension registered"); });
}

}  // namespace

// The generation is read while the mutex is held, so it belongs to the connection handed out. The
// connection may be empty, in which case get() gives null and the caller has to check. A thread
// that already holds a ConnectionLock must not call this again, as the mutex is not recursive.
ConnectionLock lock_connection() {
  SharedConnection& s = shared();
  std::unique_lock lock(s.mutex);
  const std::uint64_t generation = s.generation.load();
  return ConnectionLock(std::move(lock), &s.connection, &s.statements, generation);
}

// Compiles a statement on first use and afterwards returns the stored one, reset and unbound. The
// same SQL text gives the same statement, so asking for it again while still stepping through its
// rows ends that loop's position. The pointer must not outlive the lock, since drop_connection
// empties the map. A statement that fails to compile is not stored.
Result<sqlite::Statement*> ConnectionLock::cached(std::string_view sql) {
  sqlite::Connection* connection = get();
  if (connection == nullptr) return error(std::string(sqlite_not_initialized));
  auto found = statements_->find(sql);
  if (found == statements_->end()) {
    BV_ASSIGN_OR_RETURN(sqlite::Statement compiled, connection->prepare(sql));
    found = statements_->emplace(std::string(sql), std::move(compiled)).first;
  }
  found->second.reset();
  // SQLite keeps bound values across a reset; without this a parameter the caller leaves unbound
  // would carry the previous caller's value.
  found->second.clear_bindings();
  return &found->second;
}

// An immediate transaction takes SQLite's write lock at the start, so a busy database shows up
// here and not at the first write after some reads.
Result<sqlite::Transaction> ConnectionLock::begin_write() {
  sqlite::Connection* connection = get();
  if (connection == nullptr) return error(std::string(sqlite_not_initialized));
  return connection->begin(sqlite::TransactionKind::immediate);
}

std::uint64_t generation() { return shared().generation.load(); }

// The answer can be out of date as soon as the mutex is released; work on the connection has to
// check get() under its own lock.
bool is_open() {
  SharedConnection& s = shared();
  std::lock_guard lock(s.mutex);
  return s.connection.has_value();
}

// Moves the connection and statements into locals that outlive the inner block, so the closing
// happens after the mutex is released. Locals are destroyed in reverse order: the statements go
// first, then the connection they hold open. With nothing open it returns at once and the
// generation stays as it is.
void drop_connection() {
  SharedConnection& s = shared();
  std::optional<sqlite::Connection> old;
  ConnectionLock::Statements old_statements;
  {
    std::lock_guard lock(s.mutex);
    if (!s.connection.has_value()) return;
    old = std::move(s.connection);
    // A moved-from optional still reports a value, so without this reset is_open() would stay
    // true.
    s.connection.reset();
    old_statements.swap(s.statements);
    // Raised and invalidated before the mutex is released, so the next lock holder cannot pair the
    // new state with the old generation.
    s.generation.fetch_add(1);
    vec_mirror::invalidate();
  }
}

void set_db_key(std::string uid, std::string key) {
  HeldKey& h = held_key();
  std::lock_guard lock(h.mutex);
  h.uid = std::move(uid);
  h.key = std::move(key);
}

void clear_db_key() {
  HeldKey& h = held_key();
  std::lock_guard lock(h.mutex);
  h.uid.reset();
  h.key.reset();
}

// Gives nothing when the held key belongs to another uid, so one user's key is not tried on
// another user's database.
std::optional<std::string> held_key_for(std::string_view uid) {
  HeldKey& h = held_key();
  std::lock_guard lock(h.mutex);
  if (!h.uid.has_value() || *h.uid != uid) return std::nullopt;
  return h.key;
}

namespace schema {

// Creates the entry table first, then the vector and full-text tables and the triggers that keep
// the text index in step with rag_entries. It runs on each opening; IF NOT EXISTS leaves an
// existing table as it is, so a new column for old databases also needs a step in run_migrations.
Status init_schema(sqlite::Connection& connection) {
  // An index made over entries that already exist must be filled from them,
  // or the triggers' deletes would meet rows it never held.
  const bool had_fts = table_exists(connection, "fts_conversations");
  BV_TRY(
      exec_labelled(connection,
                    "CREATE TABLE IF NOT EXISTS rag_entries ( id TEXT PRIMARY KEY, speaker_id TEXT "
                    "NOT NULL, text TEXT NOT NULL, timestamp INTEGER NOT NULL, embedding BLOB, "
                    "verified INTEGER NOT NULL DEFAULT 0, meeting_id TEXT, entry_type TEXT NOT "
                    "NULL DEFAULT 'chat', source_kind TEXT NOT NULL DEFAULT 'transcript', "
                    "created_at TEXT DEFAULT CURRENT_TIMESTAMP )",
                    "Failed to create conversations table: {}"));
  BV_TRY(exec_labelled(connection,
                       "CREATE VIRTUAL TABLE IF NOT EXISTS vec_conversations USING vec0( embedding "
                       "float[384] distance_metric=cosine )",
                       "Failed to create vec_conversations virtual table: {}"));
  // An external-content index: FTS5 stores the search terms and reads the text from rag_entries by
  // rowid, so the two must agree row by row.
  BV_TRY(exec_labelled(connection,
                       "CREATE VIRTUAL TABLE IF NOT EXISTS fts_conversations USING fts5( text, "
                       "content='rag_entries', content_rowid='rowid' )",
                       "Failed to create fts_conversations virtual table: {}"));
  BV_TRY(exec_labelled(connection,
                       "CREATE TRIGGER IF NOT EXISTS conversations_fts_ai AFTER INSERT ON "
                       "rag_entries BEGIN INSERT INTO fts_conversations(rowid, text) VALUES "
                       "(new.rowid, new.text); END",
                       "Failed to create FTS insert trigger: {}"));
  // FTS5 removes a row of an external-content index through this 'delete' command, which needs the
  // exact text that was indexed; hence old.text and not new.text.
  BV_TRY(exec_labelled(connection,
                       "CREATE TRIGGER IF NOT EXISTS conversations_fts_ad AFTER DELETE ON "
                       "rag_entries BEGIN INSERT INTO fts_conversations(fts_conversations, rowid, "
                       "text) VALUES ('delete', old.rowid, old.text); END",
                       "Failed to create FTS delete trigger: {}"));
  if (!had_fts) {
    BV_TRY(exec_labelled(connection,
                         "INSERT INTO fts_conversations(fts_conversations) VALUES('rebuild')",
                         "Failed to create fts_conversations virtual table: {}"));
  }
  // Names no columns, so an update of any column, such as verified, indexes the row's text again.
  return exec_labelled(connection,
                       "CREATE TRIGGER IF NOT EXISTS conversations_fts_au AFTER UPDATE ON "
                       "rag_entries BEGIN INSERT INTO fts_conversations(fts_conversations, rowid, "
                       "text) VALUES ('delete', old.rowid, old.text); INSERT INTO "
                       "fts_conversations(rowid, text) VALUES (new.rowid, new.text); END",
                       "Failed to create FTS update trigger: {}");
}

// Needs the table from init_schema. The first two columns are single statements whose defaults
// suit old rows, so each can stand alone and is checked again next time; source_kind also needs
// its rows classified and therefore gets a transaction. An early return leaves that transaction
// uncommitted.
Status run_migrations(sqlite::Connection& connection) {
  if (!column_present(connection, "meeting_id")) {
    logging::write("[RAG Storage] Migrating: Adding meeting_id column");
    BV_TRY(exec_labelled(connection, "ALTER TABLE rag_entries ADD COLUMN meeting_id TEXT",
                         "Failed to add meeting_id column: {}"));
  }
  if (!column_present(connection, "entry_type")) {
    logging::write("[RAG Storage] Migrating: Adding entry_type column");
    BV_TRY(exec_labelled(
        connection, "ALTER TABLE rag_entries ADD COLUMN entry_type TEXT NOT NULL DEFAULT 'chat'",
        "Failed to add entry_type column: {}"));
  }
  BV_ASSIGN_OR_RETURN(sqlite::Transaction tx, connection.begin(sqlite::TransactionKind::immediate));
  BV_TRY(migrate_in_transaction(connection));
  return tx.commit();
}

Status create_indices(sqlite::Connection& connection) {
  constexpr std::pair<std::string_view, std::string_view> indexes[] = {
      {"CREATE INDEX IF NOT EXISTS idx_speaker_id ON rag_entries(speaker_id)",
       "Failed to create speaker_id index: {}"},
      {"CREATE INDEX IF NOT EXISTS idx_timestamp ON rag_entries(timestamp DESC)",
       "Failed to create timestamp index: {}"},
      {"CREATE INDEX IF NOT EXISTS idx_meeting_id ON rag_entries(meeting_id)",
       "Failed to create meeting_id index: {}"},
      {"CREATE INDEX IF NOT EXISTS idx_entry_type ON rag_entries(entry_type)",
       "Failed to create entry_type index: {}"},
      {"CREATE INDEX IF NOT EXISTS idx_meeting_type ON rag_entries(meeting_id, entry_type)",
       "Failed to create meeting_type index: {}"},
      {"CREATE INDEX IF NOT EXISTS idx_rag_source_kind ON rag_entries(source_kind)",
       "Failed to create source_kind index: {}"},
  };
  for (const auto& [sql, label] : indexes) BV_TRY(exec_labelled(connection, sql, label));
  return {};
}

}  // namespace schema

// Any error before the connection is published returns with the store still closed, so the call
// can be repeated. When the store is already open, it just tries the embedding model again and
// keeps the connection; opening a different database takes drop_connection first.
Status init_rag_system(const db::user_db::host::Host& host) {
  if (is_open()) {
    if (Status model = embedding::init_text_embedding_model(); !model.has_value()) {
      logging::write(
          "[RAG Storage] Warning: Text embedding model init failed on idempotent re-init: {}.",
          model.error());
    }
    return {};
  }
  BV_ASSIGN_OR_RETURN(const std::string uid, db::user_db::host::signed_in_uid(host));
  log_vec_registration_once();

  BV_ASSIGN_OR_RETURN(const fs::path path,
                      db::user_db::encryption::brisvale_db_path_for(host, uid));
  logging::write("[RAG Storage] Initializing SQLite (rag tables in brisvale.db) at: {}",
                 core::debug_text::quoted(path.string()));

  // The key in memory is preferred; otherwise the stored one is fetched and remembered for the
  // next opening.
  std::optional<std::string> key = held_key_for(uid);
  if (!key.has_value()) {
    key = db::user_db::host::stored_key(host, uid);
    if (key.has_value()) set_db_key(uid, *key);
  }
  if (!key.has_value()) {
    return error("RAG DB encryption key unavailable (init_rag must run while logged in)");
  }

  // Must come before open_keyed, because a keyed open cannot read a plain file.
  if (Status migrated =
          db::user_db::encryption::migrate_brisvale_to_encrypted_if_needed(path, *key);
      !migrated.has_value()) {
    return error(fmt::format("brisvale.db encryption migration failed: {}", migrated.error()));
  }

  // Without the library's own mutex: the connection is private to this thread
  // until it is published, and afterwards reached only through
  // lock_connection(), one holder at a time.
  Result<sqlite::Connection> opened =
      db::user_db::connection::open_keyed(path, *key, sqlite::Confinement::caller);
  if (!opened.has_value()) {
    const std::string& text = opened.error();
    // The two kinds of failure are told apart by how the message begins, so these prefixes have to
    // match the wording of open_keyed. A message with neither prefix is reported whole as a failed
    // open.
    if (text.starts_with("apply brisvale.db key failed: ")) {
      return error(fmt::format("brisvale.db key verification failed (wrong key?): {}",
                               strip_prefix(text, "apply brisvale.db key failed: ")));
    }
    return error(
        fmt::format("Failed to open database: {}", strip_prefix(text, "open db failed: ")));
  }
  sqlite::Connection connection = std::move(*opened);
  // Every page read from the encrypted file is decrypted and checked again
  // unless it is still in the page cache; the store's hot pages (a vector
  // chunk is several hundred pages, plus the text index and the entry table's
  // inner pages) outgrow the default 2 MB cache, so the retrieval connection
  // keeps up to 64 MB.
  if (Status cache = connection.exec("PRAGMA cache_size = -65536"); !cache.has_value()) {
    logging::write("[RAG Storage] page cache size refused: {}", cache.error());
  }

  // The order is fixed: migrations look for columns in a table that must exist, and the indexes
  // name columns that an old database gets from the migrations.
  BV_TRY(schema::init_schema(connection));
  BV_TRY(schema::run_migrations(connection));
  BV_TRY(schema::create_indices(connection));
  if (Status codes = vec_codes::create_tables(connection); !codes.has_value()) {
    return error(fmt::format("Failed to create vector code tables: {}", codes.error()));
  }
  if (Status tables = seams::init_mode_file_tables(connection); !tables.has_value()) {
    return error(fmt::format("Failed to init mode_files schema: {}", tables.error()));
  }
  // Merged before publishing, so no reader sees the store without the older entries. A failed
  // merge fails the whole start.
  const fs::path legacy = legacy_rag_path(host, uid);
  if (file_exists(legacy)) {
    if (Status merged = legacy_merge::merge_legacy_rag_db_into(connection, legacy, *key);
        !merged.has_value()) {
      return error(fmt::format("legacy rag.db merge failed: {}", merged.error()));
    }
  }

  {
    // The lock is declared last and so released first; any replaced statements and then their
    // connection are closed after that, outside the mutex.
    SharedConnection& s = shared();
    std::optional<sqlite::Connection> old;
    ConnectionLock::Statements old_statements;
    std::lock_guard lock(s.mutex);
    old = std::move(s.connection);
    old_statements.swap(s.statements);
    s.connection = std::move(connection);
  }

  // A missing model does not undo the opening: the connection is already published, and full-text
  // search works without vectors.
  if (Status model = embedding::init_text_embedding_model(); !model.has_value()) {
    logging::write(
        "[RAG Storage] Warning: Text embedding model init failed: {}. RAG store/retrieve will "
        "return errors until the model is available.",
        model.error());
  }
  if (!embedding::vector_leg_available()) {
    logging::write(
        "[RAG Storage] vector leg off: no working sentence model; literal and full-text search "
        "carry retrieval");
  }
  logging::write("[RAG Storage] RAG system initialized (sqlite-vec local store)");
  return {};
}

}  // namespace rag::storage
