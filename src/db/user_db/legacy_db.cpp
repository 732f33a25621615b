/*
 * Builds the migration list of the shared database from the per-user schema's SQL, with its own
 * step 6, and runs the steps that a file has not recorded yet. open() works out the path, makes
 * the folder, opens the file and passes the connection to migrate(), which creates the bookkeeping
 * table and then hands the migrations to apply() in list order. apply() asks is_applied() inside
 * the same transaction that later writes the schema change and its bookkeeping row, so the table
 * alone tells what remains to be done.
 */
#include "db/user_db/legacy_db.h"

#include <fmt/format.h>

#include <array>
#include <cassert>
#include <string>

#include "core/atomic_file.h"
#include "core/paths.h"

namespace db::user_db::legacy_db {
namespace {

namespace sqlite = platform::sqlite;

// The summaries are moved, not dropped: a retired summary goes onto its meeting
// card (matched by meeting_id, else by its own id; the newest wins) or, when it
// matches no card or lost to a newer one, becomes a card of its own. Times in
// the old table are SQLite date-time text; cards keep Unix milliseconds.
constexpr std::string_view merge_summaries_sql =
    R"sql(ALTER TABLE conversations ADD COLUMN summary TEXT;

CREATE TABLE IF NOT EXISTS summaries (
    id TEXT PRIMARY KEY,
    meeting_id TEXT,
    title TEXT,
    summary TEXT NOT NULL,
    transcript TEXT,
    audio_path TEXT,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

CREATE TEMP TABLE retired_summaries AS
SELECT s.rowid AS row_id,
       COALESCE(s.id, 'summary-' || s.rowid) AS id,
       s.title AS title,
       s.summary AS summary,
       CASE WHEN typeof(s.created_at) = 'integer' THEN s.created_at
            ELSE COALESCE(CAST(strftime('%s', s.created_at) AS INTEGER) * 1000, 0)
       END AS created_ms,
       COALESCE((SELECT c.id FROM conversations c WHERE c.id = s.meeting_id),
                (SELECT c.id FROM conversations c WHERE c.id = s.id)) AS target
FROM summaries s;

CREATE TEMP TABLE newest_summaries AS
SELECT r.target AS target,
       (SELECT n.row_id FROM retired_summaries n WHERE n.target = r.target
        ORDER BY n.created_ms DESC, n.row_id DESC LIMIT 1) AS row_id
FROM retired_summaries r
WHERE r.target IS NOT NULL
GROUP BY r.target;

UPDATE conversations
SET summary = (SELECT r.summary FROM retired_summaries r
               JOIN newest_summaries n ON n.row_id = r.row_id
               WHERE n.target = conversations.id)
WHERE id IN (SELECT target FROM newest_summaries);

INSERT INTO conversations (id, title, created_at, updated_at, summary)
SELECT CASE WHEN EXISTS (SELECT 1 FROM conversations c WHERE c.id = r.id)
            THEN 'summary-' || r.row_id ELSE r.id END,
       COALESCE(NULLIF(r.title, ''), 'Meeting summary'),
       r.created_ms,
       r.created_ms,
       r.summary
FROM retired_summaries r
WHERE r.row_id NOT IN (SELECT row_id FROM newest_summaries);

DROP TABLE newest_summaries;
DROP TABLE retired_summaries;

DROP TABLE IF EXISTS summaries;

DROP INDEX IF EXISTS idx_summaries_meeting_id;
DROP INDEX IF EXISTS idx_summaries_created_at;
)sql";

// The position decides the version: index 0 describes version 1, so the merge text at index 5
// belongs to version 6. The texts are recorded and shown in errors but not compared, since
// is_applied() looks at the version only.
constexpr std::array<std::string_view, 9> descriptions{
    "create_system_prompts_table",  "create_chat_history_tables",
    "create_speakers_table",        "create_users_table",
    "create_summaries_table",       "merge_summaries_into_conversations",
    "resume_session_columns",       "create_custom_modes_table",
    "add_conversations_meeting_id",
};

// Pairs each description with the SQL at the same index of the per-user schema, so reordering the
// first nine entries there would change what these versions do here.
std::array<schema::Migration, 9> build_list() {
  const std::span<const schema::Migration> shared = schema::migrations();
  // The loop reads shared[0] to shared[8], so the schema must hold at least nine entries.
  assert(shared.size() >= descriptions.size());
  std::array<schema::Migration, 9> list{};
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Versions count from 1 and indexes from 0: i = 5 gives version 6, which takes its SQL from
    // this file, and i = 8 gives version 9, the last.
    const int version = static_cast<int>(i) + 1;
    const std::string_view sql = version == 6 ? merge_summaries_sql : shared[i].sql;
    list[i] = schema::Migration{version, descriptions[i], sql};
  }
  return list;
}

// The bookkeeping table must already exist, otherwise the prepare fails. A version without a row
// is the ordinary answer false, not an error.
Result<bool> is_applied(sqlite::Connection& db, int version) {
  BV_ASSIGN_OR_RETURN(
      sqlite::Statement query,
      db.prepare(fmt::format("SELECT 1 FROM {} WHERE version = ?1", applied_table)));
  BV_TRY(query.bind_int64(1, version));
  BV_ASSIGN_OR_RETURN(sqlite::Step step, query.step());
  return step == sqlite::Step::row;
}

Status apply(sqlite::Connection& db, const schema::Migration& migration) {
  // An immediate transaction takes SQLite's write lock before the check below. With a deferred
  // one, two connections could both read "not applied" and both go on to run the SQL.
  BV_ASSIGN_OR_RETURN(sqlite::Transaction tx, db.begin(sqlite::TransactionKind::immediate));
  BV_ASSIGN_OR_RETURN(bool applied, is_applied(db, migration.version));
  if (applied) return {};  // another connection applied it while this one waited
  // A failure here returns before the version is recorded, so the next open tries this migration
  // again.
  BV_TRY(db.exec(migration.sql));
  // strftime gives whole seconds, so the stored milliseconds end in 000: 1700000000 becomes
  // 1700000000000.
  BV_ASSIGN_OR_RETURN(
      sqlite::Statement record,
      db.prepare(fmt::format("INSERT INTO {} (version, description, applied_at) VALUES "
                             "(?1, ?2, CAST(strftime('%s', 'now') AS INTEGER) * 1000)",
                             applied_table)));
  BV_TRY(record.bind_int64(1, migration.version));
  BV_TRY(record.bind_text(2, migration.description));
  BV_TRY(record.step());
  return tx.commit();
}

}  // namespace

std::span<const schema::Migration> migrations() {
  // Built once on the first call; being static, the array outlives every span handed out.
  static const std::array<schema::Migration, 9> list = build_list();
  return list;
}

Result<std::filesystem::path> path(const core::env::Env& env) {
  auto config = core::paths::app_config_dir(env);
  if (!config) {
    return error(
        "Failed to get app config dir: neither XDG_CONFIG_HOME nor a home folder is known");
  }
  return *config / file_name;
}

Status migrate(sqlite::Connection& connection) { return migrate(connection, migrations()); }

// Running it again on an up-to-date file changes nothing, as apply() finds each version's row and
// returns early.
Status migrate(sqlite::Connection& db, std::span<const schema::Migration> list) {
  if (auto made = db.exec(fmt::format("CREATE TABLE IF NOT EXISTS {} (version INTEGER PRIMARY KEY, "
                                      "description TEXT NOT NULL, applied_at INTEGER NOT NULL)",
                                      applied_table));
      !made.has_value()) {
    return error("migration bookkeeping failed: " + made.error());
  }
  // The first failure ends the loop, because later steps may build on earlier ones. If version 4
  // fails, versions 5 to 9 are not tried, and the next run resumes at 4.
  for (const schema::Migration& migration : list) {
    if (auto applied = apply(db, migration); !applied.has_value()) {
      return error(fmt::format("migration {} ({}) failed: {}", migration.version,
                               migration.description, applied.error()));
    }
  }
  return {};
}

Result<sqlite::Connection> open(const core::env::Env& env) {
  BV_ASSIGN_OR_RETURN(std::filesystem::path file, path(env));
  (void)core::atomic_file::ensure_dir(file.parent_path());  // the open reports a missing folder
  auto db = sqlite::Connection::open(file);
  if (!db.has_value()) return error("Failed to open database: " + db.error());
  // The migration errors already name their step and pass through without the open prefix. A
  // caller receives a connection only after the whole list has succeeded.
  BV_TRY(migrate(*db));
  return std::move(*db);
}

}  // namespace db::user_db::legacy_db
