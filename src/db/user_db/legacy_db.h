// The older database shared by every account on the machine: "brisvale.db"
// directly in the application config folder ($XDG_CONFIG_HOME/io.brisvale.brisvale),
// plain SQLite, not the per-user encrypted file under "profiles". Its nine
// migrations run, each once and in ascending order, whenever it is opened
// through open(); a bookkeeping table records the applied versions with their
// descriptions.
//
// The migrations share their SQL with the first nine of the per-user schema,
// except migration 6, which here moves every row of the retired `summaries`
// table onto a meeting card before dropping the table: the newest summary of a
// card (matched by the summary's meeting_id, else its id) goes into the card's
// new `summary` column, and any other summary becomes a card of its own.
//
// Threads and blocking: file I/O; call from a worker. Each migration runs in one
// write transaction with its bookkeeping row, so two processes opening the file
// together apply each version once. Every connection has foreign keys on.
#pragma once
#include <filesystem>
#include <span>
#include <string_view>

#include "core/env.h"
#include "core/result.h"
#include "db/user_db/schema.h"
#include "platform/sqlite/sqlite.h"

namespace db::user_db::legacy_db {

inline constexpr std::string_view file_name = "brisvale.db";
// The bookkeeping table: version, description, applied_at (Unix milliseconds).
inline constexpr std::string_view applied_table = "applied_migrations";

// The nine migrations, oldest first.
std::span<const schema::Migration> migrations();

// <application config folder>/brisvale.db, or "Failed to get app config dir: {}".
Result<std::filesystem::path> path(const core::env::Env& env);

// Applies every migration of the list that the file has not recorded. Errors:
// "migration {} ({}) failed: {}" with the version, the description and the
// library's text; versions applied before the failure stay.
Status migrate(platform::sqlite::Connection& connection);
Status migrate(platform::sqlite::Connection& connection,
               std::span<const schema::Migration> migrations);

// Opens the shared database (creating the config folder 0700 and the file 0600
// when missing) and brings it up to version 9. Errors: the path's text, "Failed
// to open database: {}" and the migration texts.
Result<platform::sqlite::Connection> open(const core::env::Env& env);

}  // namespace db::user_db::legacy_db
