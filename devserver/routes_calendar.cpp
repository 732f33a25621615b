// A stand-in for the Google Calendar v3 API's primary-calendar events: list,
// create and delete, kept in memory. Google's own tokens cannot be checked
// here, so any bearer token is accepted; a request without one is refused as
// Google refuses it. Errors carry Google's error shape:
// {"error": {"code": N, "message": "..."}}.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "devserver/detail/routes.h"

namespace devserver::detail {
namespace {

// Builds a refusal in Google's error shape. Both nested brace lists consist of pairs that start
// with a string, so the JSON library turns them into objects rather than arrays. The status
// appears twice, as the reply's HTTP status and as "code" in the body.
Scripted google_error(int status, std::string_view message) {
  nlohmann::ordered_json body;
  body["error"] = {{"code", status}, {"message", message}};
  return json_reply(status, body);
}

bool has_bearer(const Context& c) {
  const auto header = c.request.header("Authorization");
  // "Bearer " is 7 characters long, so the size test demands at least one character of token:
  // "Bearer x" passes, "Bearer " alone does not.
  return header && header->starts_with("Bearer ") && header->size() > 7;
}

// The start of an event for ordering: its dateTime, else its date.
std::string start_of(const nlohmann::ordered_json& event) {
  const auto start = event.find("start");
  // An event without a usable start yields an empty string, which sorts before every other start.
  if (start == event.end() || !start->is_object()) return {};
  for (const char* key : {"dateTime", "date"}) {
    const auto value = start->find(key);
    if (value != start->end() && value->is_string()) return value->get<std::string>();
  }
  return {};
}

// Answers with every entry not marked deleted. The time bounds must be present, but their values
// are not used to select events.
Scripted list_events(Context& c) {
  if (!has_bearer(c))
    return google_error(401, "Request is missing required authentication credential.");
  if (!c.request.query("timeMin") || !c.request.query("timeMax")) {
    return google_error(400, "Missing time bounds.");
  }
  std::vector<nlohmann::ordered_json> items;
  for (const Store::CalendarEntry& entry : c.store.calendar()) {
    // Entries are kept as serialized text, so each one is parsed back before it can be sorted and
    // returned.
    if (!entry.deleted) items.push_back(nlohmann::ordered_json::parse(entry.json));
  }
  // Without this exact value the events stay in the order they were created. The sort is stable,
  // so events with equal starts keep that order too. Starts compare as text: "2030-01-02" is a
  // prefix of "2030-01-02T09:00:00Z", so an all-day event comes ahead of a timed one on that day.
  if (c.request.query("orderBy") == "startTime") {
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return start_of(a) < start_of(b); });
  }
  nlohmann::ordered_json answer;
  answer["kind"] = "calendar#events";
  answer["summary"] = "Stand-in calendar";
  answer["items"] = items;
  return json_reply(200, answer);
}

Scripted create_event(Context& c) {
  if (!has_bearer(c))
    return google_error(401, "Request is missing required authentication credential.");
  // With exceptions switched off, malformed input gives a discarded value, which the next line
  // turns into a 400.
  const auto body = nlohmann::ordered_json::parse(c.request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return google_error(400, "Parse Error");
  // These checks must come before the event is built: body is const, and reading an absent key of
  // a const object with [] is undefined.
  for (const char* key : {"start", "end"}) {
    if (!body.contains(key) || !body[key].is_object()) {
      return google_error(400, std::string("Missing ") + key + " time.");
    }
  }
  // The number is drawn only after validation, so a refused request uses none up. Number 3 gives
  // the id "standin3".
  const std::string id = "standin" + std::to_string(c.store.next_calendar_number());
  nlohmann::ordered_json event;
  event["kind"] = "calendar#event";
  event["id"] = id;
  event["status"] = "confirmed";
  event["htmlLink"] = c.base_url + "/calendar/event?eid=" + id;
  // The summary key is always written, as null when the request has none; description and location
  // are left out instead.
  event["summary"] = body.value("summary", nlohmann::ordered_json());
  for (const char* key : {"description", "location"}) {
    if (body.contains(key) && !body[key].is_null()) event[key] = body[key];
  }
  event["start"] = body["start"];
  event["end"] = body["end"];
  event["organizer"] = {{"email", "organizer@brisvale.test"}, {"self", true}};
  if (body.contains("attendees") && body["attendees"].is_array()) {
    nlohmann::ordered_json attendees = nlohmann::ordered_json::array();
    for (const auto& a : body["attendees"]) {
      nlohmann::ordered_json copy = a;
      // Whatever status the caller sent is overwritten; an attendee's other members are kept.
      copy["responseStatus"] = "needsAction";
      attendees.push_back(copy);
    }
    event["attendees"] = attendees;
  }
  if (body.contains("reminders")) event["reminders"] = body["reminders"];
  // The order matters: conferenceData is read only once it is known to exist.
  const bool wants_link = c.request.query("conferenceDataVersion") == "1" &&
                          body.contains("conferenceData") &&
                          body["conferenceData"].contains("createRequest");
  if (wants_link) {
    const std::string link = c.base_url + "/meet/" + id;
    event["hangoutLink"] = link;
    event["conferenceData"] = {{"entryPoints", nlohmann::ordered_json::array(
                                                   {{{"entryPointType", "video"}, {"uri", link}}})},
                               {"createRequest", body["conferenceData"]["createRequest"]}};
  }
  // Stores the same event that is returned, so a later listing shows what the creator saw.
  c.store.calendar().push_back({id, event.dump(), false});
  return json_reply(200, event);
}

Scripted delete_event(Context& c) {
  if (!has_bearer(c))
    return google_error(401, "Request is missing required authentication credential.");
  auto& events = c.store.calendar();
  const auto found = std::find_if(events.begin(), events.end(),
                                  [&](const auto& e) { return e.id == c.params[0]; });
  if (found == events.end()) return google_error(404, "Not Found");
  if (found->deleted) return google_error(410, "Resource has been deleted");
  // The entry is marked, not erased. That is how a second delete gets 410 while an id that never
  // existed gets 404.
  found->deleted = true;
  Scripted answer;
  answer.status = 204;
  return answer;
}

}  // namespace

void add_calendar_routes(std::vector<Route>& routes) {
  routes.push_back({"GET", "/calendar/v3/calendars/primary/events", &list_events});
  routes.push_back({"POST", "/calendar/v3/calendars/primary/events", &create_event});
  // The part of the path matched by {} reaches delete_event as params[0].
  routes.push_back({"DELETE", "/calendar/v3/calendars/primary/events/{}", &delete_event});
}

}  // namespace devserver::detail
