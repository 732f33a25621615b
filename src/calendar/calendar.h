// The user's primary Google Calendar, reached directly at the Google Calendar v3
// API with the user's Google access token (never through the back end):
//   get_calendar_events    the events from now to 60 days on, first page only,
//                          as CalendarEvent records in Google's order
//   create_calendar_event  one event, optionally asking Google for a meeting link
//   delete_calendar_event  one event by id; one already gone (404, 410) counts
//                          as deleted
// These are the interface's commands and the operations the MCP calendar tools
// call.
//
// Every request: the token first ("Not signed in or token failed: {}"), then
// the request with "Authorization: Bearer" (never logged) and a 30 s limit from
// connecting to the last body byte. No reply or an unreadable body gives the
// network-error text after a "[calendar] {operation} send failed: {}" or
// "... read body failed: {}" log line; a refused status gives
// "Calendar API error ({status}): {body as received}".
//
// Threads: asynchronous, any strand; no state is kept between calls except the
// environment tests set.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "calendar/records.h"
#include "core/clock.h"
#include "core/result.h"

namespace calendar {

// Google's public API address, without a trailing "/".
inline constexpr std::string_view google_api_base = "https://www.googleapis.com";
// In a development build only, this variable replaces google_api_base
// (tools/run.sh points it at the devserver's Calendar stand-in). Released builds
// never send the Google token anywhere but Google.
inline constexpr std::string_view dev_api_variable = "BRISVALE_GOOGLE_API_URL";

struct Environment {
  // Empty: dev_api_variable in a development build, else google_api_base.
  std::string api_base;
  // Unset: auth::session::google_token::get_valid_access_token.
  std::function<boost::asio::awaitable<Result<std::string>>()> access_token;
  // Null: the system clock.
  const core::clock::Clock* clock = nullptr;
  std::chrono::milliseconds request_limit{30'000};
};
// Replaces the environment for every later call; {} restores the product's.
void set_environment(Environment environment);

// One Google event as handed out; nothing when it has no usable start and end.
std::optional<CalendarEvent> from_api_event(const ApiEvent& event);

// RFC 3339 in UTC with "+00:00": seconds, and a fraction of 3, 6 or 9 digits
// only when it is not zero ("2025-03-01T09:15:30.123456+00:00").
std::string rfc3339(core::clock::WallTime time);

boost::asio::awaitable<Result<std::vector<CalendarEvent>>> get_calendar_events();
boost::asio::awaitable<Result<CreateEventResponse>> create_calendar_event(
    CreateEventRequest event_data);
boost::asio::awaitable<Status> delete_calendar_event(std::string event_id);

}  // namespace calendar
