// The records of the primary Google Calendar as this program reads and writes
// them: the Google Calendar v3 API's events as they arrive (camelCase, every
// optional value absent or null), the upcoming events handed to the interface
// and to the MCP calendar tools (snake_case, every key written, null for none),
// and the event to create with Google's answer to it. Every record refuses a
// key given twice; the event to create and its parts are also read from an
// array of their values in field order.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace calendar {

// --- Read from Google's event list ------------------------------------------------

struct ApiEventStartEnd {
  std::optional<std::string> date_time;
  std::optional<std::string> date;
};
constexpr auto json_record(core::json::Tag<ApiEventStartEnd>) {
  using core::json::field;
  return core::json::record<ApiEventStartEnd>("ApiEventStartEnd",
                                              field<&ApiEventStartEnd::date_time>("dateTime"),
                                              field<&ApiEventStartEnd::date>("date"));
}

struct ApiAttendee {
  std::optional<std::string> email;
  std::optional<std::string> display_name;
  std::string response_status;  // absent: empty; present: must be a text
};
constexpr auto json_record(core::json::Tag<ApiAttendee>) {
  using core::json::field;
  return core::json::record<ApiAttendee>(
      "ApiAttendee", field<&ApiAttendee::email>("email"),
      field<&ApiAttendee::display_name>("displayName"),
      field<&ApiAttendee::response_status>("responseStatus", {.default_if_missing = true}));
}

struct ApiOrganizer {
  std::optional<std::string> email;
  std::optional<std::string> display_name;
};
constexpr auto json_record(core::json::Tag<ApiOrganizer>) {
  using core::json::field;
  return core::json::record<ApiOrganizer>("ApiOrganizer", field<&ApiOrganizer::email>("email"),
                                          field<&ApiOrganizer::display_name>("displayName"));
}

struct EntryPoint {
  std::optional<std::string> entry_point_type;
  std::optional<std::string> uri;
};
constexpr auto json_record(core::json::Tag<EntryPoint>) {
  using core::json::field;
  return core::json::record<EntryPoint>("EntryPoint",
                                        field<&EntryPoint::entry_point_type>("entryPointType"),
                                        field<&EntryPoint::uri>("uri"));
}

struct ConferenceData {
  std::optional<std::vector<EntryPoint>> entry_points;
};
constexpr auto json_record(core::json::Tag<ConferenceData>) {
  return core::json::record<ConferenceData>(
      "ConferenceData", core::json::field<&ConferenceData::entry_points>("entryPoints"));
}

struct ApiEvent {
  std::optional<std::string> id;
  std::optional<std::string> summary;
  std::optional<std::string> description;
  std::optional<ApiEventStartEnd> start;
  std::optional<ApiEventStartEnd> end;
  std::optional<std::string> location;
  std::optional<std::vector<ApiAttendee>> attendees;  // absent or null: none
  std::optional<ApiOrganizer> organizer;
  std::optional<ConferenceData> conference_data;
};
constexpr auto json_record(core::json::Tag<ApiEvent>) {
  using core::json::field;
  return core::json::record<ApiEvent>(
      "ApiEvent", field<&ApiEvent::id>("id"), field<&ApiEvent::summary>("summary"),
      field<&ApiEvent::description>("description"), field<&ApiEvent::start>("start"),
      field<&ApiEvent::end>("end"), field<&ApiEvent::location>("location"),
      field<&ApiEvent::attendees>("attendees"), field<&ApiEvent::organizer>("organizer"),
      field<&ApiEvent::conference_data>("conferenceData"));
}

struct EventsResponse {
  std::optional<std::vector<ApiEvent>> items;
};
constexpr auto json_record(core::json::Tag<EventsResponse>) {
  return core::json::record<EventsResponse>("EventsResponse",
                                            core::json::field<&EventsResponse::items>("items"));
}

// --- Handed out ---------------------------------------------------------------------

struct Attendee {
  std::string email;
  std::optional<std::string> name;
  std::string response;
  bool operator==(const Attendee&) const = default;
};
constexpr auto json_record(core::json::Tag<Attendee>) {
  using core::json::field;
  return core::json::record<Attendee>("Attendee", field<&Attendee::email>("email"),
                                      field<&Attendee::name>("name"),
                                      field<&Attendee::response>("response"));
}

struct CalendarEvent {
  std::string id;
  std::string title;
  std::optional<std::string> description;
  std::string start;
  std::string end;
  bool is_all_day = false;
  std::vector<Attendee> attendees;
  std::optional<std::string> organizer;
  std::optional<std::string> location;
  std::optional<std::string> meet_link;
  bool operator==(const CalendarEvent&) const = default;
};
constexpr auto json_record(core::json::Tag<CalendarEvent>) {
  using core::json::field;
  return core::json::record<CalendarEvent>(
      "CalendarEvent", field<&CalendarEvent::id>("id"), field<&CalendarEvent::title>("title"),
      field<&CalendarEvent::description>("description"), field<&CalendarEvent::start>("start"),
      field<&CalendarEvent::end>("end"), field<&CalendarEvent::is_all_day>("is_all_day"),
      field<&CalendarEvent::attendees>("attendees"), field<&CalendarEvent::organizer>("organizer"),
      field<&CalendarEvent::location>("location"), field<&CalendarEvent::meet_link>("meet_link"));
}

// --- The event to create --------------------------------------------------------------

inline constexpr core::json::RecordOptions create_options{.accept_array = true};

struct EventDateTime {
  std::string date_time;
  std::string time_zone;
  bool operator==(const EventDateTime&) const = default;
};
constexpr auto json_record(core::json::Tag<EventDateTime>) {
  using core::json::field;
  return core::json::record<EventDateTime>("EventDateTime", create_options,
                                           field<&EventDateTime::date_time>("dateTime"),
                                           field<&EventDateTime::time_zone>("timeZone"));
}

struct EventAttendee {
  std::string email;
  bool operator==(const EventAttendee&) const = default;
};
constexpr auto json_record(core::json::Tag<EventAttendee>) {
  return core::json::record<EventAttendee>("EventAttendee", create_options,
                                           core::json::field<&EventAttendee::email>("email"));
}

struct ReminderOverride {
  std::string method;
  std::int32_t minutes = 0;
  bool operator==(const ReminderOverride&) const = default;
};
constexpr auto json_record(core::json::Tag<ReminderOverride>) {
  using core::json::field;
  return core::json::record<ReminderOverride>("ReminderOverride", create_options,
                                              field<&ReminderOverride::method>("method"),
                                              field<&ReminderOverride::minutes>("minutes"));
}

struct EventReminders {
  bool use_default = false;
  std::optional<std::vector<ReminderOverride>> overrides;
  bool operator==(const EventReminders&) const = default;
};
constexpr auto json_record(core::json::Tag<EventReminders>) {
  using core::json::field;
  return core::json::record<EventReminders>(
      "EventReminders", create_options, field<&EventReminders::use_default>("useDefault"),
      field<&EventReminders::overrides>("overrides", {.skip_if_none = true}));
}

struct ConferenceSolutionKey {
  std::string type;
  bool operator==(const ConferenceSolutionKey&) const = default;
};
constexpr auto json_record(core::json::Tag<ConferenceSolutionKey>) {
  return core::json::record<ConferenceSolutionKey>(
      "ConferenceSolutionKey", create_options,
      core::json::field<&ConferenceSolutionKey::type>("type"));
}

struct CreateRequest {
  std::string request_id;
  ConferenceSolutionKey conference_solution_key;
  bool operator==(const CreateRequest&) const = default;
};
constexpr auto json_record(core::json::Tag<CreateRequest>) {
  using core::json::field;
  return core::json::record<CreateRequest>(
      "CreateRequest", create_options, field<&CreateRequest::request_id>("requestId"),
      field<&CreateRequest::conference_solution_key>("conferenceSolutionKey"));
}

struct ConferenceDataRequest {
  CreateRequest create_request;
  bool operator==(const ConferenceDataRequest&) const = default;
};
constexpr auto json_record(core::json::Tag<ConferenceDataRequest>) {
  return core::json::record<ConferenceDataRequest>(
      "ConferenceDataRequest", create_options,
      core::json::field<&ConferenceDataRequest::create_request>("createRequest"));
}

struct CreateEventRequest {
  std::string summary;
  std::optional<std::string> description;
  std::optional<std::string> location;
  EventDateTime start;
  EventDateTime end;
  std::optional<std::vector<EventAttendee>> attendees;
  std::optional<EventReminders> reminders;
  std::optional<ConferenceDataRequest> conference_data;
  bool operator==(const CreateEventRequest&) const = default;
};
constexpr auto json_record(core::json::Tag<CreateEventRequest>) {
  using core::json::field;
  return core::json::record<CreateEventRequest>(
      "CreateEventRequest", create_options, field<&CreateEventRequest::summary>("summary"),
      field<&CreateEventRequest::description>("description", {.default_if_missing = true}),
      field<&CreateEventRequest::location>("location", {.default_if_missing = true}),
      field<&CreateEventRequest::start>("start"), field<&CreateEventRequest::end>("end"),
      field<&CreateEventRequest::attendees>("attendees",
                                            {.default_if_missing = true, .skip_if_none = true}),
      field<&CreateEventRequest::reminders>("reminders",
                                            {.default_if_missing = true, .skip_if_none = true}),
      field<&CreateEventRequest::conference_data>(
          "conferenceData", {.default_if_missing = true, .skip_if_none = true}));
}

// Google's answer to a creation, as handed back. Only `id` must be in the
// answer: Google has created the event once it names it, so the other texts
// read as empty when missing rather than reporting that event as a failure.
struct CreateEventResponse {
  std::string id;
  std::string html_link;
  std::string summary;
  std::string status;
  std::optional<std::string> hangout_link;
  bool operator==(const CreateEventResponse&) const = default;
};
constexpr auto json_record(core::json::Tag<CreateEventResponse>) {
  using core::json::field;
  return core::json::record<CreateEventResponse>(
      "CreateEventResponse", create_options, field<&CreateEventResponse::id>("id"),
      field<&CreateEventResponse::html_link>("htmlLink", {.default_if_missing = true}),
      field<&CreateEventResponse::summary>("summary", {.default_if_missing = true}),
      field<&CreateEventResponse::status>("status", {.default_if_missing = true}),
      field<&CreateEventResponse::hangout_link>("hangoutLink", {.default_if_missing = true}));
}

}  // namespace calendar
