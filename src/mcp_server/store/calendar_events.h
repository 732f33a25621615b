// Which outside AI client created which Google Calendar event (table
// mcp_calendar_events), so that a client can delete only its own events and the
// question asking the user to allow a deletion can name the event. The calendar
// tools call remember_event after creating an event and forget_event after
// deleting one or undoing a creation.
//
// Threads and blocking: each call opens a fresh keyed connection to the signed-in
// user's database and blocks; run them on a blocking-pool worker. Failure: the
// sign-in and open texts of the user database core, or the database library's
// own message.
#pragma once
#include <cstdint>
#include <string_view>

#include "core/result.h"
#include "db/user_db/host.h"

namespace mcp_server::store {

// Records the event with the host clock's now as its creation time; a row with the
// same event id is replaced.
Status remember_event(const db::user_db::host::Host& host, std::string_view event_id,
                      std::string_view client_id, std::string_view title, std::string_view starts);

// Deletes the event's row; answers the rows deleted (0 or 1).
Result<std::uint64_t> forget_event(const db::user_db::host::Host& host, std::string_view event_id);

}  // namespace mcp_server::store
