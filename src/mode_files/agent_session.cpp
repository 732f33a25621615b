#include "mode_files/agent_session.h"

#include <fmt/format.h>

#include "platform/sqlite/sqlite.h"

namespace mode_files::agent_session {
namespace sqlite = platform::sqlite;
namespace {

Status labelled(Status done, std::string_view label) {
  if (!done.has_value()) return error(fmt::format("{}: {}", label, done.error()));
  return {};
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

}  // namespace mode_files::agent_session
