// The calendar tools of the MCP server: list_calendar_events (scope
// "calendar:read") lists the user's upcoming Google Calendar events in a range,
// create_calendar_event ("calendar:write") adds one event with a popup reminder
// and offers the user an undo, delete_calendar_event ("calendar:write") removes
// an event, but only one the same client created.
//
// The requests go through the calendar module (calendar/calendar.h), which
// fetches the Google token itself; every failure it reports becomes one of two
// answers, "calendar_not_connected" or "calendar_failed" (google_error). Failed
// parameter checks answer "invalid_params" without an audit entry.
//
// Threads: the bodies are blocking functions for the server's tool threads
// (tools/frame.h); they wait for the calendar requests on the async runtime
// and read and write the user's database inline.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "mcp_server/tools/frame.h"

namespace mcp_server::calendar {

struct ListArgs {
  std::optional<std::string> from;
  std::optional<std::string> to;
};
constexpr auto json_record(core::json::Tag<ListArgs>) {
  using core::json::field;
  return core::json::record<ListArgs>("ListArgs", {.deny_unknown_fields = false},
                                      field<&ListArgs::from>("from"), field<&ListArgs::to>("to"));
}

struct CreateArgs {
  std::string title;
  std::string start;
  std::string end;
  std::optional<std::string> time_zone;
  std::optional<std::string> description;
  std::optional<std::int32_t> reminder_minutes;
};
constexpr auto json_record(core::json::Tag<CreateArgs>) {
  using core::json::field;
  return core::json::record<CreateArgs>(
      "CreateArgs", {.deny_unknown_fields = false}, field<&CreateArgs::title>("title"),
      field<&CreateArgs::start>("start"), field<&CreateArgs::end>("end"),
      field<&CreateArgs::time_zone>("time_zone"), field<&CreateArgs::description>("description"),
      field<&CreateArgs::reminder_minutes>("reminder_minutes"));
}

struct EventIdArgs {
  std::string event_id;
};
constexpr auto json_record(core::json::Tag<EventIdArgs>) {
  return core::json::record<EventIdArgs>("EventIdArgs", {.deny_unknown_fields = false},
                                         core::json::field<&EventIdArgs::event_id>("event_id"));
}

tools::Answer list_calendar_events(const ListArgs& args, const tools::Request& request);
tools::Answer create_calendar_event(const CreateArgs& args, const tools::Request& request);
tools::Answer delete_calendar_event(const EventIdArgs& args, const tools::Request& request);

// This module's error result {"error": code, "message": message}.
tools::ToolResult fail(std::string_view code, std::string_view message);

// The common failure path of the three tools for a text the calendar module
// reported: logged as "[MCP] <tool> failed: ..." (first 160 characters),
// audited, and answered "calendar_not_connected" when the text speaks of a
// missing sign-in or a 401/403 refusal, else "calendar_failed".
tools::ToolResult google_error(std::string_view tool, const auth::AuthedClient& client,
                               std::chrono::steady_clock::time_point start, std::string_view text);

// The three tools, for the handler.
std::vector<tools::ToolEntry> tool_entries();

}  // namespace mcp_server::calendar
