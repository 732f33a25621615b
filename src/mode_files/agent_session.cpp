#include "mode_files/agent_session.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "mode_files/commands/helpers.h"
#include "mode_files/storage/connection.h"
#include "mode_files/storage/detail/columns.h"
#include "platform/sqlite/sqlite.h"

namespace mode_files::agent_session {
namespace sqlite = platform::sqlite;
namespace {

Status labelled(Status done, std::string_view label) {
  if (!done.has_value()) return error(fmt::format("{}: {}", label, done.error()));
  return {};
}

std::string with_label(std::string_view text, std::string_view label) {
  return fmt::format("{}: {}", label, text);
}

// Whether mode_agent_sessions already holds copy_id.
Result<bool> has_copy_id(sqlite::Connection& connection) {
  Result<sqlite::Statement> query = connection.prepare(
      "SELECT 1 FROM pragma_table_info('mode_agent_sessions') WHERE name = 'copy_id'");
  if (!query.has_value())
    return error(fmt::format("inspect mode_agent_sessions: {}", query.error()));
  Result<sqlite::Step> step = query->step();
  if (!step.has_value()) return error(fmt::format("inspect mode_agent_sessions: {}", step.error()));
  return *step == sqlite::Step::row;
}

}  // namespace

Status create_table(sqlite::Connection& connection) {
  BV_TRY(labelled(connection.exec("CREATE TABLE IF NOT EXISTS mode_agent_sessions ( directory_id "
                                  "TEXT PRIMARY KEY, agent TEXT NOT NULL, session_id TEXT NOT "
                                  "NULL, title TEXT NOT NULL, fork INTEGER NOT NULL DEFAULT 1, "
                                  "created_at INTEGER NOT NULL, copy_id TEXT )"),
                  "create mode_agent_sessions"));
  BV_ASSIGN_OR_RETURN(const bool present, has_copy_id(connection));
  if (!present) {
    BV_TRY(labelled(connection.exec("ALTER TABLE mode_agent_sessions ADD COLUMN copy_id TEXT"),
                    "add copy_id"));
  }
  BV_TRY(labelled(connection.exec("CREATE TABLE IF NOT EXISTS lumivar_meeting_copies (session_id "
                                  "TEXT PRIMARY KEY, created_at INTEGER NOT NULL)"),
                  "create lumivar_meeting_copies"));
  return labelled(connection.exec("INSERT OR IGNORE INTO lumivar_meeting_copies (session_id, "
                                  "created_at) SELECT copy_id, created_at FROM "
                                  "mode_agent_sessions WHERE copy_id IS NOT NULL"),
                  "seed lumivar_meeting_copies");
}

namespace {

// The one condition a listing of attachments filters on.
enum class Filter { directory, mode };

Result<std::vector<AttachedSession>> query_on(sqlite::Connection& connection, Filter filter,
                                              std::string_view parameter) {
  const std::string_view condition =
      filter == Filter::directory ? "WHERE s.directory_id = ?1" : "WHERE d.mode_id = ?1";
  const std::string sql = fmt::format(
      "SELECT s.directory_id, d.mode_id, d.dir_path, s.agent, s.session_id, s.title, s.fork, "
      "s.copy_id FROM mode_agent_sessions s JOIN mode_directories d ON d.id = s.directory_id {}",
      condition);
  Result<sqlite::Statement> query = connection.prepare(sql);
  if (!query.has_value()) return error(with_label(query.error(), "prepare attached sessions"));
  BV_TRY(labelled(query->bind_text(1, parameter), "query attached sessions"));
  std::vector<AttachedSession> out;
  for (;;) {
    Result<sqlite::Step> step = query->step();
    if (!step.has_value()) return error(with_label(step.error(), "read attached session"));
    if (*step == sqlite::Step::done) break;
    Result<AttachedSession> row = [&]() -> Result<AttachedSession> {
      AttachedSession s;
      BV_ASSIGN_OR_RETURN(s.directory_id, storage::detail::text_at(*query, 0));
      BV_ASSIGN_OR_RETURN(s.mode_id, storage::detail::text_at(*query, 1));
      BV_ASSIGN_OR_RETURN(s.dir_path, storage::detail::text_at(*query, 2));
      BV_ASSIGN_OR_RETURN(s.agent, storage::detail::text_at(*query, 3));
      BV_ASSIGN_OR_RETURN(s.session_id, storage::detail::text_at(*query, 4));
      BV_ASSIGN_OR_RETURN(s.title, storage::detail::text_at(*query, 5));
      BV_ASSIGN_OR_RETURN(const std::int64_t fork, storage::detail::int_at(*query, 6));
      s.fork = fork != 0;
      BV_ASSIGN_OR_RETURN(s.copy_id, storage::detail::optional_text_at(*query, 7));
      return s;
    }();
    if (!row.has_value()) return error(with_label(row.error(), "read attached session"));
    out.push_back(std::move(*row));
  }
  return out;
}

// The shared connection, held; "database closed" when it holds none.
Result<storage::Guard> connection() {
  BV_ASSIGN_OR_RETURN(storage::Guard guard, storage::lock_conn());
  if (guard.get() == nullptr) return error(std::string(database_closed_text));
  return guard;
}

std::int64_t now_ms() { return std::max<std::int64_t>(commands::now_unix_ms(), 0); }

// Runs `sql` with its text parameters bound in order.
Status run_with(sqlite::Connection& connection, std::string_view sql,
                std::initializer_list<std::string_view> texts, std::string_view label) {
  Result<sqlite::Statement> statement = connection.prepare(sql);
  if (!statement.has_value()) return error(with_label(statement.error(), label));
  int index = 1;
  for (const std::string_view text : texts) {
    BV_TRY(labelled(statement->bind_text(index++, text), label));
  }
  Result<sqlite::Step> step = statement->step();
  if (!step.has_value()) return error(with_label(step.error(), label));
  return {};
}

}  // namespace

Result<std::pair<std::string, std::string>> directory_on(sqlite::Connection& connection,
                                                         std::string_view directory_id) {
  Result<sqlite::Statement> query =
      connection.prepare("SELECT mode_id, dir_path FROM mode_directories WHERE id = ?1");
  if (!query.has_value()) return error(with_label(query.error(), "find directory"));
  BV_TRY(labelled(query->bind_text(1, directory_id), "find directory"));
  Result<sqlite::Step> step = query->step();
  if (!step.has_value()) return error(with_label(step.error(), "find directory"));
  if (*step == sqlite::Step::done) return error(std::string(not_connected_text));
  Result<std::string> mode_id = storage::detail::text_at(*query, 0);
  if (!mode_id.has_value()) return error(with_label(mode_id.error(), "find directory"));
  Result<std::string> path = storage::detail::text_at(*query, 1);
  if (!path.has_value()) return error(with_label(path.error(), "find directory"));
  return std::pair{std::move(*mode_id), std::move(*path)};
}

Result<std::string> directory_path(std::string_view directory_id) {
  BV_ASSIGN_OR_RETURN(storage::Guard guard, connection());
  BV_ASSIGN_OR_RETURN(auto found, directory_on(*guard.get(), directory_id));
  return std::move(found.second);
}

Result<AttachedSession> attach(std::string_view directory_id, std::string_view agent,
                               std::string_view session_id, std::string_view title, bool fork) {
  BV_ASSIGN_OR_RETURN(storage::Guard guard, connection());
  sqlite::Connection& db = *guard.get();
  BV_ASSIGN_OR_RETURN(auto folder, directory_on(db, directory_id));
  constexpr std::string_view label = "attach session";
  Result<sqlite::Statement> insert = db.prepare(
      "INSERT INTO mode_agent_sessions (directory_id, agent, session_id, title, fork, "
      "created_at, copy_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, NULL) ON CONFLICT(directory_id) DO "
      "UPDATE SET agent = excluded.agent, session_id = excluded.session_id, title = "
      "excluded.title, fork = excluded.fork, created_at = excluded.created_at, copy_id = NULL");
  if (!insert.has_value()) return error(with_label(insert.error(), label));
  BV_TRY(labelled(insert->bind_text(1, directory_id), label));
  BV_TRY(labelled(insert->bind_text(2, agent), label));
  BV_TRY(labelled(insert->bind_text(3, session_id), label));
  BV_TRY(labelled(insert->bind_text(4, title), label));
  BV_TRY(labelled(insert->bind_int64(5, fork ? 1 : 0), label));
  BV_TRY(labelled(insert->bind_int64(6, now_ms()), label));
  if (Result<sqlite::Step> step = insert->step(); !step.has_value()) {
    return error(with_label(step.error(), label));
  }
  return AttachedSession{.directory_id = std::string(directory_id),
                         .mode_id = std::move(folder.first),
                         .dir_path = std::move(folder.second),
                         .agent = std::string(agent),
                         .session_id = std::string(session_id),
                         .title = std::string(title),
                         .fork = fork,
                         .copy_id = std::nullopt};
}

Status detach(std::string_view directory_id) {
  BV_ASSIGN_OR_RETURN(storage::Guard guard, connection());
  return run_with(*guard.get(), "DELETE FROM mode_agent_sessions WHERE directory_id = ?1",
                  {directory_id}, "detach session");
}

Result<std::optional<AttachedSession>> for_directory(std::string_view directory_id) {
  BV_ASSIGN_OR_RETURN(storage::Guard guard, connection());
  BV_ASSIGN_OR_RETURN(std::vector<AttachedSession> rows,
                      query_on(*guard.get(), Filter::directory, directory_id));
  if (rows.empty()) return std::optional<AttachedSession>();
  return std::optional<AttachedSession>(std::move(rows.front()));
}

Result<std::vector<AttachedSession>> for_mode(std::string_view mode_id) {
  BV_ASSIGN_OR_RETURN(storage::Guard guard, connection());
  return query_on(*guard.get(), Filter::mode, mode_id);
}

std::set<std::string> meeting_copies() {
  std::set<std::string> out;
  Result<storage::Guard> guard = connection();
  if (!guard.has_value()) return out;
  Result<sqlite::Statement> query =
      guard->get()->prepare("SELECT session_id FROM lumivar_meeting_copies");
  if (!query.has_value()) return out;
  for (;;) {
    Result<sqlite::Step> step = query->step();
    if (!step.has_value() || *step == sqlite::Step::done) break;
    if (query->column_type(0) == sqlite::ColumnType::text) out.insert(query->column_text(0));
  }
  return out;
}

Status set_copy(std::string_view directory_id, std::string_view copy_id) {
  BV_ASSIGN_OR_RETURN(storage::Guard guard, connection());
  sqlite::Connection& db = *guard.get();
  BV_TRY(run_with(db, "UPDATE mode_agent_sessions SET copy_id = ?2 WHERE directory_id = ?1",
                  {directory_id, copy_id}, "remember meeting copy"));
  constexpr std::string_view label = "list meeting copy";
  Result<sqlite::Statement> insert = db.prepare(
      "INSERT OR IGNORE INTO lumivar_meeting_copies (session_id, created_at) VALUES (?1, ?2)");
  if (!insert.has_value()) return error(with_label(insert.error(), label));
  BV_TRY(labelled(insert->bind_text(1, copy_id), label));
  BV_TRY(labelled(insert->bind_int64(2, now_ms()), label));
  if (Result<sqlite::Step> step = insert->step(); !step.has_value()) {
    return error(with_label(step.error(), label));
  }
  return {};
}

}  // namespace mode_files::agent_session
