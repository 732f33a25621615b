// The retrieval store: one more connection to the signed-in user's database
// file, held for the whole process behind one mutex, with the retrieval tables
// rag_entries, vec_conversations (sqlite-vec, 384 floats, cosine) and
// fts_conversations (FTS5 over rag_entries.text, kept by triggers), and the
// tables that say which vectors belong to which sentence model
// (rag/vec_codes.h).
//
// The connection is opened by the user database core (keyed with the raw key
// that core derives from the file's salt, so no key ever appears in SQL text,
// and only that core creates the file), then prepared privately (schema,
// migrations, indexes, the mode-file tables, the one-time legacy merge) and
// published. Every user locks it for its own statements only (lock_connection)
// and words its own not-initialised text when it is closed.
//
// The store generation counts the stores that have been dropped: work that
// began under one generation (a live ingest flush, a mode-file operation)
// checks it under the lock and drops its write when the store it began with is
// gone.
//
// The database key handed over by init_rag is held together with the user id it
// belongs to, so another user's key is never tried.
//
// Threads: any thread; everything that touches the file blocks, so call from
// blocking-pool workers. The connection is opened without SQLite's own mutex
// (platform::sqlite::Confinement::caller): lock_connection() is the only way
// to it, so one thread at a time uses it (debug builds check every call). Log tag "[RAG Storage]";
// the lines go to the detailed log (standard output is the MCP channel in --mcp-stdio).
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "db/user_db/host.h"
#include "platform/sqlite/sqlite.h"

namespace rag::storage {

inline constexpr std::string_view sqlite_not_initialized = "SQLite not initialized";
inline constexpr std::string_view database_not_initialized =
    "Database not initialized. Call init_rag first.";

// The lock of the shared connection, held while the object lives.
class ConnectionLock {
 public:
  using Statements = std::map<std::string, platform::sqlite::Statement, std::less<>>;

  ConnectionLock(std::unique_lock<std::mutex> lock,
                 std::optional<platform::sqlite::Connection>* slot, Statements* statements,
                 std::uint64_t generation)
      : lock_(std::move(lock)), slot_(slot), statements_(statements), generation_(generation) {}
  // Null while the store is closed.
  platform::sqlite::Connection* get() const { return slot_->has_value() ? &**slot_ : nullptr; }
  // `sql` compiled once per opened store and kept with it, rewound with its
  // bindings cleared; valid while this lock is held. A statement that stopped
  // on a row must be reset by its user before the lock goes. Errors: "SQLite
  // not initialized", the library's text.
  Result<platform::sqlite::Statement*> cached(std::string_view sql);
  // The store generation, read under the lock.
  std::uint64_t generation() const { return generation_; }
  // A write transaction that holds the file's write lock from its start (BEGIN
  // IMMEDIATE), waiting for it in the busy handler like the database core's
  // writers. A deferred one that has read first is refused at once ("database
  // is locked") when another connection writes or commits meanwhile, since
  // waiting then could deadlock. Errors: "SQLite not initialized", the
  // database's text once the busy timeout has passed.
  Result<platform::sqlite::Transaction> begin_write();

 private:
  std::unique_lock<std::mutex> lock_;
  std::optional<platform::sqlite::Connection>* slot_;
  Statements* statements_;
  std::uint64_t generation_;
};

ConnectionLock lock_connection();
// The store generation now.
std::uint64_t generation();
// Whether a connection is published.
bool is_open();

// Closes the published connection, if any, and raises the generation when
// there was one.
void drop_connection();

// The key handed over for `uid`, replacing any earlier one.
void set_db_key(std::string uid, std::string key);
// Forgets the held key (sign-out).
void clear_db_key();
// The held key when it belongs to `uid`.
std::optional<std::string> held_key_for(std::string_view uid);

// Opens, prepares and publishes the store for the signed-in user of `host`;
// with a connection already open only loads the embedding model again. Errors:
// "Unauthorized", "RAG DB encryption key unavailable (init_rag must run while
// logged in)", "brisvale.db encryption migration failed: {}", "Failed to open
// database: {}", "brisvale.db key verification failed (wrong key?): {}", the
// schema texts, "Failed to init mode_files schema: {}", "legacy rag.db merge
// failed: {}".
Status init_rag_system(const db::user_db::host::Host& host);

namespace schema {
// The six statements of the retrieval schema, each with its own failure text.
Status init_schema(platform::sqlite::Connection& connection);
// meeting_id, entry_type and source_kind for files made before them, and the
// local user's prompts made the local user's, verified.
Status run_migrations(platform::sqlite::Connection& connection);
Status create_indices(platform::sqlite::Connection& connection);
}  // namespace schema

}  // namespace rag::storage
