/*
 * Keeps one row per calendar event that tells which client created it. Both functions open their
 * own connection, run a single statement and let the connection close on return, so they share no
 * state and need no explicit transaction. A failure at any step returns at once with that step's
 * error.
 */
#include "mcp_server/store/calendar_events.h"

#include "db/user_db/connection.h"
#include "mcp_server/auth.h"
#include "platform/sqlite/sqlite.h"

namespace mcp_server::store {

Status remember_event(const db::user_db::host::Host& host, std::string_view event_id,
                      std::string_view client_id, std::string_view title, std::string_view starts) {
  BV_ASSIGN_OR_RETURN(db::user_db::connection::OpenDb db,
                      db::user_db::connection::prepare_and_open(host));
  // Replacing lets the same event id be recorded again without a conflict; the new client, title
  // and creation time take over.
  BV_ASSIGN_OR_RETURN(platform::sqlite::Statement insert,
                      db.connection.prepare("INSERT OR REPLACE INTO mcp_calendar_events "
                                            "(event_id, client_id, created_at, title, starts) "
                                            "VALUES (?1, ?2, ?3, ?4, ?5)"));
  BV_TRY(insert.bind_text(1, event_id));
  BV_TRY(insert.bind_text(2, client_id));
  BV_TRY(insert.bind_int64(3, auth::now_ms(*host.clock)));
  BV_TRY(insert.bind_text(4, title));
  BV_TRY(insert.bind_text(5, starts));
  BV_TRY(insert.step());
  return {};
}

Result<std::uint64_t> forget_event(const db::user_db::host::Host& host, std::string_view event_id) {
  BV_ASSIGN_OR_RETURN(db::user_db::connection::OpenDb db,
                      db::user_db::connection::prepare_and_open(host));
  BV_ASSIGN_OR_RETURN(platform::sqlite::Statement remove,
                      db.connection.prepare("DELETE FROM mcp_calendar_events WHERE event_id = ?1"));
  BV_TRY(remove.bind_text(1, event_id));
  BV_TRY(remove.step());
  // The count belongs to the connection's latest statement, so it is read right after the delete.
  return static_cast<std::uint64_t>(db.connection.changes());
}

}  // namespace mcp_server::store
