// The record of the calendar events that outside AI clients created (table
// mcp_calendar_events): written after each creation, read before a deletion so
// that a client deletes only its own events and the notice can name the event,
// and removed after a deletion or an undo.
//
// Threads and blocking: each call reads or writes the signed-in user's
// database on the calling thread; call them from a tool thread or a blocking
// worker, never from the async runtime or the main loop. Failure: the user
// database core's texts (nobody signed in, the file cannot be opened) or the
// database library's own message.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "mcp_server/tools/frame.h"

namespace mcp_server::calendar {

// Who created an event, with the title and start text kept for notices (absent
// in rows written before those columns existed).
struct CreatedEvent {
  std::string client_id;
  std::optional<std::string> title;
  std::optional<std::string> starts;
  friend bool operator==(const CreatedEvent&, const CreatedEvent&) = default;
};

// Records the event for the client, created now; replaces a row of that id.
Status remember_event(const tools::App& app, std::string_view event_id, std::string_view client_id,
                      std::string_view title, std::string_view starts);

// Removes the event's row; the number of rows removed (0 or 1).
Result<std::uint64_t> forget_event(const tools::App& app, std::string_view event_id);

// The row of the event id exactly as given, read on the user's cached read
// connection; none when there is no such row.
Result<std::optional<CreatedEvent>> created_by(const tools::App& app, std::string_view event_id);

}  // namespace mcp_server::calendar
