/*
 * Brings a database to the present mode-file schema: it creates tables and indices, adds columns
 * that older tables lack, and drops tables no longer used. One function issues the steps in a
 * fixed order on the caller's connection, through two helpers that turn a failed statement into a
 * labelled error. Tables come before the columns, indices and foreign keys that name them. Nothing
 * records a schema number; each step's own SQL or error text tells whether the work was done
 * before.
 */
#include "mode_files/storage/tables.h"

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "logging/logging.h"
#include "mode_files/agent_session.h"
#include "platform/sqlite/sqlite.h"

namespace mode_files::storage {
namespace sqlite = platform::sqlite;
namespace {

// The label goes in front of the library's text, so a failure reads like "create mode_files: ..."
// and names the step that stopped the set-up.
Status run(sqlite::Connection& connection, std::string_view sql, std::string_view label) {
  if (Status done = connection.exec(sql); !done.has_value()) {
    return error(fmt::format("{}: {}", label, done.error()));
  }
  return {};
}

// A column added to a table made before it existed; one already there counts
// as done, silently.
Status add_column(sqlite::Connection& connection, std::string_view sql, std::string_view label,
                  std::string_view log_line) {
  Status done = connection.exec(sql);
  if (done.has_value()) {
    // Logged just when the ALTER took effect, so a migration line appears once per column and
    // later openings stay quiet.
    logging::write("{}", log_line);
    return {};
  }
  // ADD COLUMN has no IF NOT EXISTS form in SQLite, so the error text is the test for a column
  // already present. Other failures, such as a locked database, still stop the set-up.
  if (done.error().find("duplicate column name") != std::string::npos) return {};
  return error(fmt::format("{}: {}", label, done.error()));
}

}  // namespace

Status init_mode_files_tables(sqlite::Connection& connection) {
  BV_TRY(run(connection,
             "CREATE TABLE IF NOT EXISTS mode_files ( id TEXT PRIMARY KEY, mode_id TEXT NOT NULL, "
             "filename TEXT NOT NULL, mime TEXT NOT NULL, size_bytes INTEGER NOT NULL, local_path "
             "TEXT NOT NULL, char_count INTEGER NOT NULL DEFAULT 0, status TEXT NOT NULL DEFAULT "
             "'parsing', error_message TEXT, created_at INTEGER NOT NULL )",
             "create mode_files"));
  // The CREATE above leaves out parser_version and converted_text, so a brand-new table gets them
  // here too, and logs the two migrations. Rows from before the change read 0 and NULL. SQLite
  // accepts a NOT NULL column in ADD COLUMN only with a non-null default, so the DEFAULT must
  // stay.
  BV_TRY(add_column(
      connection, "ALTER TABLE mode_files ADD COLUMN parser_version INTEGER NOT NULL DEFAULT 0",
      "add parser_version column", "[ModeFiles] migrated: added parser_version column"));
  BV_TRY(add_column(connection, "ALTER TABLE mode_files ADD COLUMN converted_text TEXT",
                    "add converted_text column",
                    "[ModeFiles] migrated: added converted_text column"));
  BV_TRY(run(connection, "CREATE INDEX IF NOT EXISTS idx_mode_files_mode_id ON mode_files(mode_id)",
             "create idx_mode_files_mode_id"));
  // The triggers go first, by name, and then the tables. IF EXISTS makes each drop a no-op on a
  // database that never had them.
  for (const std::string_view drop :
       {"DROP TRIGGER IF EXISTS mode_chunks_fts_ai", "DROP TRIGGER IF EXISTS mode_chunks_fts_ad",
        "DROP TRIGGER IF EXISTS mode_chunks_fts_au", "DROP TABLE IF EXISTS fts_mode_chunks",
        "DROP TABLE IF EXISTS vec_mode_chunks", "DROP TABLE IF EXISTS mode_chunks"}) {
    BV_TRY(run(connection, drop, "drop retired mode index table"));
  }
  BV_TRY(run(connection,
             "CREATE TABLE IF NOT EXISTS mode_directories ( id TEXT PRIMARY KEY, mode_id TEXT NOT "
             "NULL, dir_path TEXT NOT NULL, file_count INTEGER NOT NULL DEFAULT 0, status TEXT NOT "
             "NULL DEFAULT 'connected', error_message TEXT, created_at INTEGER NOT NULL )",
             "create mode_directories"));
  BV_TRY(run(connection,
             "CREATE INDEX IF NOT EXISTS idx_mode_directories_mode_id ON mode_directories(mode_id)",
             "create idx_mode_directories_mode_id"));
  BV_TRY(agent_session::create_table(connection));
  // Comes after mode_directories, the parent named in its foreign key. SQLite carries out ON
  // DELETE CASCADE only on connections where foreign key enforcement is switched on; this function
  // does not set it.
  BV_TRY(run(connection,
             "CREATE TABLE IF NOT EXISTS directory_files ( id TEXT PRIMARY KEY, directory_id TEXT "
             "NOT NULL, mode_id TEXT NOT NULL, relative_path TEXT NOT NULL, filename TEXT NOT "
             "NULL, extension TEXT NOT NULL, size_bytes INTEGER NOT NULL, modified_at_ms INTEGER "
             "NOT NULL DEFAULT 0, content_hash TEXT NOT NULL DEFAULT '', FOREIGN KEY "
             "(directory_id) REFERENCES mode_directories(id) ON DELETE CASCADE )",
             "create directory_files"));
  BV_TRY(add_column(
      connection,
      "ALTER TABLE mode_directories ADD COLUMN last_synced_ms INTEGER NOT NULL DEFAULT 0",
      "migrate directory sync info", "[ModeFiles] migrated directory sync info"));
  BV_TRY(
      add_column(connection,
                 "ALTER TABLE mode_directories ADD COLUMN excluded_json TEXT NOT NULL DEFAULT '{}'",
                 "migrate directory sync info", "[ModeFiles] migrated directory sync info"));
  // The CREATE for directory_files already has both of these columns, so on a new table the two
  // ALTERs end in the silent duplicate case. They change only a table made with the older column
  // list.
  BV_TRY(add_column(
      connection,
      "ALTER TABLE directory_files ADD COLUMN modified_at_ms INTEGER NOT NULL DEFAULT 0",
      "migrate directory file manifest", "[ModeFiles] migrated directory file manifest"));
  BV_TRY(add_column(
      connection, "ALTER TABLE directory_files ADD COLUMN content_hash TEXT NOT NULL DEFAULT ''",
      "migrate directory file manifest", "[ModeFiles] migrated directory file manifest"));
  BV_TRY(run(connection, folder_index_sql, "create idx_directory_files_directory_id"));
  BV_TRY(run(connection,
             "CREATE TABLE IF NOT EXISTS repository_monitor_state ( directory_id TEXT PRIMARY KEY, "
             "branch TEXT, commit_hash TEXT, detached INTEGER NOT NULL DEFAULT 0, "
             "last_successful_update_ms INTEGER NOT NULL DEFAULT 0, FOREIGN KEY (directory_id) "
             "REFERENCES mode_directories(id) ON DELETE CASCADE );",
             "create repository_monitor_state"));
  for (const std::string_view drop :
       {"DROP TABLE IF EXISTS graph_refs", "DROP TABLE IF EXISTS graph_edges",
        "DROP TABLE IF EXISTS graph_nodes"}) {
    BV_TRY(run(connection, drop, "drop retired graph table"));
  }
  logging::write("[ModeFiles] schema initialized");
  return {};
}

}  // namespace mode_files::storage
