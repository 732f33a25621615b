// The calendar invitees of a meeting card (email, display name, response), as
// the calendar gave them when the meeting was joined; the post-meeting naming of
// voices uses them. Rows in `meeting_calendar_attendees`, one per lower-cased
// email and card, removed with the card.
//
// Threads and blocking: bounded is pure; save_attendees and load_attendees run
// SQL on the caller's connection (a blocking-pool worker); the Host-taking
// functions open the database; the IPC bodies move the work to the pool.
//
// Failure: "Conversation ID is required", or a step's text followed by the
// database's ("begin calendar attendees failed: {}", "clear ...", "save
// calendar attendee failed: {}", "commit ...", "read calendar attendees failed:
// {}"). A save is all or nothing.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "db/user_db/host.h"
#include "platform/sqlite/sqlite.h"

namespace db::user_db::invitees {

inline constexpr std::size_t max_field_chars = 320;
inline constexpr std::size_t max_items = 100;

struct MeetingCalendarAttendee {
  std::string email;
  std::optional<std::string> name;
  std::optional<std::string> response;
};
constexpr auto json_record(core::json::Tag<MeetingCalendarAttendee>) {
  using core::json::field;
  constexpr core::json::FieldOptions optional{.default_if_missing = true, .skip_if_none = true};
  return core::json::record<MeetingCalendarAttendee>(
      "MeetingCalendarAttendee", {.accept_array = true},
      field<&MeetingCalendarAttendee::email>("email"),
      field<&MeetingCalendarAttendee::name>("name", optional),
      field<&MeetingCalendarAttendee::response>("response", optional));
}

// Trimmed and cut to 320 characters; blank becomes none.
std::optional<std::string> bounded(const std::optional<std::string>& text);

// Replaces the card's roster in one transaction (the first 100 items only).
Status save_attendees(platform::sqlite::Connection& connection, std::string_view conversation_id,
                      const std::vector<MeetingCalendarAttendee>& attendees);
// The card's invitees ordered by stored email.
Result<std::vector<MeetingCalendarAttendee>> load_attendees(
    platform::sqlite::Connection& connection, std::string_view conversation_id);

Status save(const host::Host& host, std::string_view conversation_id,
            const std::vector<MeetingCalendarAttendee>& attendees);
Result<std::vector<MeetingCalendarAttendee>> get(const host::Host& host,
                                                 std::string_view conversation_id);

// IPC commands. A worker that does not finish answers "<command> join error: {}".
boost::asio::awaitable<Status> db_save_meeting_calendar_attendees(
    std::string conversation_id, std::vector<MeetingCalendarAttendee> attendees);
boost::asio::awaitable<Result<std::vector<MeetingCalendarAttendee>>>
db_get_meeting_calendar_attendees(std::string conversation_id);

}  // namespace db::user_db::invitees
