/*
 * Keeps and looks up which client created which event. Writing and removing go straight to the
 * store with the app's host, while created_by() runs its own query on the user's read connection.
 */
#include "mcp_server/calendar/record.h"

#include "db/user_db/connection.h"
#include "mcp_server/store/calendar_events.h"
#include "platform/sqlite/sqlite.h"

namespace mcp_server::calendar {

Status remember_event(const tools::App& app, std::string_view event_id, std::string_view client_id,
                      std::string_view title, std::string_view starts) {
  return store::remember_event(*tools::host_of(app), event_id, client_id, title, starts);
}

Result<std::uint64_t> forget_event(const tools::App& app, std::string_view event_id) {
  return store::forget_event(*tools::host_of(app), event_id);
}

Result<std::optional<CreatedEvent>> created_by(const tools::App& app, std::string_view event_id) {
  const auto host = tools::host_of(app);
  return db::user_db::connection::with_user_read_conn(
      *host, [event_id](platform::sqlite::Connection& c) -> Result<std::optional<CreatedEvent>> {
        BV_ASSIGN_OR_RETURN(
            platform::sqlite::Statement select,
            c.prepare(
                "SELECT client_id, title, starts FROM mcp_calendar_events WHERE event_id = ?1"));
        // The id is bound as a parameter, so its characters are never read as SQL.
        BV_TRY(select.bind_text(1, event_id));
        BV_ASSIGN_OR_RETURN(platform::sqlite::Step step, select.step());
        // No row is a success holding an empty optional, which callers must tell apart from an
        // error.
        if (step != platform::sqlite::Step::row) return std::optional<CreatedEvent>{};
        // A null column stays distinct from an empty text, so a caller can see that no title or
        // start was kept.
        auto text_or_none = [&select](int column) -> std::optional<std::string> {
          if (select.is_null(column)) return std::nullopt;
          return select.column_text(column);
        };
        return std::optional<CreatedEvent>{
            CreatedEvent{select.column_text(0), text_or_none(1), text_or_none(2)}};
      });
}

}  // namespace mcp_server::calendar
