/*
 * Serves the tools that list, create and delete calendar events for outside clients. Each handler
 * finds the client and passes the scope gate before it looks at its arguments, then waits on the
 * tool thread for the calendar request. Creation stores a row with the client's id after the event
 * exists; deletion reads that row to decide whether the client may delete the event, and removes
 * it once the calendar has dropped the event. Failed calendar requests all answer through
 * google_error(), which records the outcome and gives the client a fixed text.
 */
#include "mcp_server/calendar/tools.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <utility>

#include "calendar/calendar.h"
#include "core/runtime.h"
#include "core/text_case.h"
#include "core/utf8.h"
#include "logging/logging.h"
#include "mcp_server/calendar/event_time.h"
#include "mcp_server/calendar/record.h"
#include "mcp_server/calendar/undo.h"
#include "mcp_server/calendar/zone.h"
#include "mcp_server/meetings/parse_when.h"
#include "mcp_server/notice/notice.h"

namespace mcp_server::calendar {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view list_tool = "list_calendar_events";
constexpr std::string_view create_tool = "create_calendar_event";
constexpr std::string_view delete_tool = "delete_calendar_event";

constexpr std::int64_t day_ms = 86'400'000;
// List ranges are in milliseconds, to match parse_when() and the host's clock; the event length
// below is in seconds, as Span counts.
constexpr std::int64_t default_range_ms = 7 * day_ms;
constexpr std::int64_t longest_range_ms = 31 * day_ms;
constexpr std::int64_t longest_event_seconds = 86'400;
constexpr std::size_t longest_title = 200;
constexpr std::size_t longest_description = 4'000;
constexpr std::int32_t default_reminder = 10;
constexpr std::int32_t latest_reminder = 1'440;

tools::ToolResult invalid(std::string_view message) { return fail("invalid_params", message); }

// An absent text becomes JSON null, so the key is present in every event.
nlohmann::json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

nlohmann::json event_object(const ::calendar::CalendarEvent& event) {
  nlohmann::json object = nlohmann::json::object();
  object["all_day"] = event.is_all_day;
  // Only the number of attendees goes out, not who they are.
  object["attendee_count"] = event.attendees.size();
  object["end"] = event.end;
  object["event_id"] = event.id;
  object["location"] = text_or_null(event.location);
  object["meet_link"] = text_or_null(event.meet_link);
  object["start"] = event.start;
  object["title"] = event.title;
  return object;
}

// Waits on this tool thread for a calendar request running on the runtime.
template <class T>
T wait_for(boost::asio::awaitable<T> request) {
  // Blocks until the request ends, so it must not be called from the runtime itself: that would
  // hold a thread the request may need.
  return core::async::runtime().spawn(std::move(request)).wait();
}

// Blank text counts as not given, so callers need only one test for both.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = core::utf8::trim_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

tools::ToolResult fail(std::string_view code, std::string_view message) {
  return tools::fail(code, message);
}

tools::ToolResult google_error(std::string_view tool, const auth::AuthedClient& client,
                               Clock::time_point start, std::string_view text) {
  const std::string lower = core::text::to_lower(text);
  // The status marks include the opening bracket, so a bare 401 elsewhere in the text does not
  // count. Matching is done on the lower-case copy.
  const bool not_connected = lower.find("not signed in") != std::string::npos ||
                             lower.find("(401") != std::string::npos ||
                             lower.find("(403") != std::string::npos;
  // The log gets the start of the real error text; the client gets only one of the two fixed
  // messages below.
  logging::write("[MCP] {} failed: {}", tool, core::utf8::first_chars(text, 160));
  if (not_connected) {
    tools::record(client, tool, "calendar_not_connected", start);
    return fail("calendar_not_connected",
                "Google Calendar is not connected. Connect it in Brisvale first.");
  }
  tools::record(client, tool, "error", start);
  return fail("calendar_failed", "Google Calendar did not accept the request. Try again later.");
}

tools::Answer list_calendar_events(const ListArgs& args, const tools::Request& request) {
  // Taken before anything else, so that the recorded start covers the whole call.
  const auto start = Clock::now();
  auto client = tools::client_of(request);
  if (!client) return client.error();
  if (auto refused = tools::scope_gate(*client, list_tool, {"calendar:read"}, start)) {
    return *refused;
  }

  // Without `from` the range starts now.
  std::int64_t from = tools::host_of(request.app)->clock->unix_millis();
  if (args.from) {
    const auto read = meetings::parse_when(*args.from);
    if (!read) return invalid("from must be YYYY-MM-DD or an RFC 3339 time.");
    from = *read;
  }
  // The default end is counted from `from`, not from now, so a client that gives only `from` gets
  // the seven days after it.
  std::int64_t to = from + default_range_ms;
  if (args.to) {
    const auto read = meetings::parse_when(*args.to);
    if (!read) return invalid("to must be YYYY-MM-DD or an RFC 3339 time.");
    to = *read;
  }
  // Equal ends are refused, and a range of exactly 31 days (2,678,400,000 ms) is still accepted.
  if (!(from < to && to - from <= longest_range_ms)) {
    return invalid("to must be after from, at most 31 days later.");
  }

  // The request takes no range, so the filter below applies it to whatever comes back.
  auto events = wait_for(::calendar::get_calendar_events());
  if (!events) return google_error(list_tool, *client, start, events.error());

  nlohmann::json kept = nlohmann::json::array();
  for (const ::calendar::CalendarEvent& event : *events) {
    // An unreadable start counts as 1970 and so drops out of any range that begins later. The
    // range is half open: an event starting exactly at `to` is left out, and so is one that began
    // before `from` and is still running.
    const std::int64_t starts = meetings::parse_when(event.start).value_or(0);
    if (starts >= from && starts < to) kept.push_back(event_object(event));
  }
  tools::record(*client, list_tool, "ok", start);
  nlohmann::json result = nlohmann::json::object();
  result["events"] = std::move(kept);
  result[tools::untrusted_key] = tools::untrusted_note;
  return tools::structured(std::move(result));
}

tools::Answer create_calendar_event(const CreateArgs& args, const tools::Request& request) {
  const auto start = Clock::now();
  auto client = tools::client_of(request);
  if (!client) return client.error();
  if (auto refused = tools::scope_gate(*client, create_tool, {"calendar:write"}, start)) {
    return *refused;
  }

  const std::string title(core::utf8::trim_white_space(args.title));
  // Counted after trimming, so a title of spaces has length 0 and is refused.
  const std::size_t title_length = core::utf8::char_count(title);
  if (title_length < 1 || title_length > longest_title) {
    return invalid("title must be 1-200 characters.");
  }
  const std::optional<std::string> given_zone = trimmed_or_none(args.time_zone);
  if (given_zone && !valid_zone(*given_zone)) {
    return invalid("time_zone must be an IANA zone such as Asia/Karachi.");
  }
  // A named zone keeps local times as wall clocks for that zone; without one they are resolved
  // here to a fixed offset by this computer's rules.
  const bool keep_wall_clock = given_zone.has_value();
  const auto begins = EventTime::parse(args.start, keep_wall_clock);
  const auto ends = EventTime::parse(args.end, keep_wall_clock);
  if (!begins || !ends) return invalid("start and end must be RFC 3339 or YYYY-MM-DDTHH:MM.");
  const std::optional<Span> length = begins->until(*ends);
  // The kinds can differ only when a zone was given, for example a start of
  // "2026-12-03T15:00:00+05:00" with an end of "2026-12-03T16:00". Without a zone both times are
  // offsets.
  if (!length) {
    return invalid("Give start and end in the same format: both with an offset or both without.");
  }
  // Exactly 86,400 seconds passes and one nanosecond more does not; a length of zero fails too.
  if (!length->positive() || !length->at_most(longest_event_seconds)) {
    return invalid("end must be after start, at most 24 hours later.");
  }
  const std::optional<std::string> description = trimmed_or_none(args.description);
  if (description && core::utf8::char_count(*description) > longest_description) {
    return invalid("description must be at most 4,000 characters.");
  }
  // The default replaces only an absent value; an explicit 0 is kept.
  const std::int32_t reminder = args.reminder_minutes.value_or(default_reminder);
  if (reminder < 0 || reminder > latest_reminder) {
    return invalid("reminder_minutes must be 0-1440.");
  }
  // Sent with both times even when they carry offsets; this computer's zone stands in when the
  // client named none.
  const std::string zone = given_zone ? *given_zone : local_zone();

  ::calendar::CreateEventRequest event{
      .summary = title,
      .description = description,
      .location = std::nullopt,
      .start = {.date_time = begins->for_google(), .time_zone = zone},
      .end = {.date_time = ends->for_google(), .time_zone = zone},
      .attendees = std::nullopt,
      .reminders = ::calendar::EventReminders{.use_default = false,
                                              .overrides =
                                                  std::vector<::calendar::ReminderOverride>{
                                                      {.method = "popup", .minutes = reminder}}},
      .conference_data = std::nullopt};
  // Once this succeeds the event exists, so nothing after it may turn the answer into a failure.
  auto created = wait_for(::calendar::create_calendar_event(std::move(event)));
  if (!created) return google_error(create_tool, *client, start, created.error());

  const std::string starts = begins->shown(zone);
  // A failed write is only logged, because the event is already in the calendar. Without the row,
  // a later delete_calendar_event for this id answers not_found.
  if (Status kept = remember_event(request.app, created->id, client->id, title, starts); !kept) {
    logging::write("[MCP] remember calendar event failed: {}",
                   core::utf8::first_chars(kept.error(), 120));
  }
  // Gets the same title and start text as the stored row, so the undo offer and a later deletion
  // notice describe the event alike.
  offer_undo(request.app, *client, created->id, title, starts);

  tools::record(*client, create_tool, "ok", start);
  nlohmann::json result = nlohmann::json::object();
  result["event_id"] = created->id;
  result["link"] = created->html_link;
  result["reminder_minutes"] = reminder;
  result["start"] = begins->for_google();
  result["time_zone"] = zone;
  return tools::structured(std::move(result));
}

tools::Answer delete_calendar_event(const EventIdArgs& args, const tools::Request& request) {
  const auto start = Clock::now();
  auto client = tools::client_of(request);
  if (!client) return client.error();
  if (auto refused = tools::scope_gate(*client, delete_tool, {"calendar:write"}, start)) {
    return *refused;
  }

  const auto row = created_by(request.app, args.event_id);
  if (!row) return google_error(delete_tool, *client, start, row.error());
  // An unknown id and another client's event get the same answer, so a client cannot learn which
  // ids others have created.
  if (!row->has_value() || (*row)->client_id != client->id) {
    tools::record(*client, delete_tool, "not_found", start);
    return fail("not_found", "No event with that id was created by this assistant.");
  }
  const CreatedEvent& event = **row;
  // Both texts are needed for the full label, such as "Standup" (Thu 03 Dec, 15:00); if either is
  // null the notice says "an event".
  const std::string label = event.title && event.starts
                                ? fmt::format("\"{}\" ({})", *event.title, *event.starts)
                                : std::string("an event");

  // The calendar comes first and the row second: if the request fails, the row stays and the
  // client can try again.
  const Status deleted = wait_for(::calendar::delete_calendar_event(args.event_id));
  if (!deleted) return google_error(delete_tool, *client, start, deleted.error());
  // The row's removal is not looked at: a row left behind only means that a
  // later delete of the same id reaches Google again and succeeds there.
  static_cast<void>(forget_event(request.app, args.event_id));

  // Shown only after the deletion has gone through, so the user is not told of one that failed.
  notice::show(request.app, tools::notice_title(*client),
               fmt::format("Deleted {} from your calendar.", label));
  tools::record(*client, delete_tool, "ok", start);
  nlohmann::json result = nlohmann::json::object();
  result["deleted"] = args.event_id;
  return tools::structured(std::move(result));
}

// Uses the same name constants that the handlers pass to the scope gate and the records, so a tool
// is registered and recorded under one name.
std::vector<tools::ToolEntry> tool_entries() {
  return {
      {list_tool, tools::body<ListArgs>(&list_calendar_events)},
      {create_tool, tools::body<CreateArgs>(&create_calendar_event)},
      {delete_tool, tools::body<EventIdArgs>(&delete_calendar_event)},
  };
}

}  // namespace mcp_server::calendar
