// The three calendar tools against the devserver's Calendar stand-in, with a
// real user database for the created-event record: ranges and filtering of the
// list, the request a creation sends, the parameter refusals (no audit entry,
// nothing sent), deletion of the client's own events only, the two Google
// failures, scopes and unauthenticated calls.
#include "mcp_server/calendar/tools.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "calendar_fixture.h"
#include "mcp_server/calendar/undo.h"

namespace {

using calendar_test::CalendarTest;
using calendar_test::events_path;
using nlohmann::json;
namespace cal = mcp_server::calendar;
namespace tools = mcp_server::tools;
using namespace std::chrono_literals;

// The tests compare these texts exactly, so a change of wording in the tools has to be made here
// too.
constexpr const char* not_connected =
    "Google Calendar is not connected. Connect it in Brisvale first.";
constexpr const char* not_accepted = "Google Calendar did not accept the request. Try again later.";

using calendar_tools = CalendarTest;

// A Google event item with a start and end date-time.
json timed(const std::string& id, const std::string& start, const std::string& end) {
  // The times are not checked here, so a case can also pass texts that are no times at all.
  return {{"id", id},
          {"summary", "Event " + id},
          {"start", {{"dateTime", start}}},
          {"end", {{"dateTime", end}}}};
}

std::vector<std::string> ids_of(const json& listed) {
  std::vector<std::string> ids;
  // Keeps the order of the answer, so comparisons also check the order. `at` throws when a field
  // is missing, which fails the test instead of giving a shorter list.
  for (const json& event : listed.at("events")) ids.push_back(event.at("event_id"));
  return ids;
}

json error_object(const std::string& code, const std::string& message) {
  // Compared as a whole object, so an additional field in an error answer fails the test as well.
  return {{"error", code}, {"message", message}};
}

// ---- list_calendar_events -----------------------------------------------------------

TEST_F(calendar_tools, list_keeps_events_starting_in_the_half_open_range_in_googles_order) {
  // Plain dates in the range stand for midnight UTC, not Berlin: "before" would already be 3
  // December in Berlin but is left out. Offsets are applied before comparing: "east" starts at
  // 23:00 UTC on the 3rd and is in, "west" at 00:30 UTC on the 4th and is out.
  const json items = json::array({
      timed("before", "2026-12-02T23:59:59Z", "2026-12-03T01:00:00Z"),
      timed("first", "2026-12-03T00:00:00+00:00", "2026-12-03T01:00:00Z"),
      {{"id", "allday"},
       {"summary", "Holiday"},
       {"start", {{"date", "2026-12-03"}}},
       {"end", {{"date", "2026-12-04"}}}},
      timed("east", "2026-12-04T01:00:00+02:00", "2026-12-04T02:00:00+02:00"),
      timed("last", "2026-12-03T23:59:59.999Z", "2026-12-04T00:30:00Z"),
      timed("after", "2026-12-04T00:00:00Z", "2026-12-04T01:00:00Z"),
      timed("west", "2026-12-03T19:30:00-05:00", "2026-12-03T20:00:00-05:00"),
  });
  // The queued body holds events outside the range too, so leaving them out is the work of the
  // tool.
  google->queue("GET", std::string(events_path), {.body = json{{"items", items}}.dump()});

  // The blanks around `to` are intended: range texts are trimmed before they are read.
  const json listed =
      success(call("list_calendar_events", {{"from", "2026-12-03"}, {"to", " 2026-12-04 "}}));
  // The start is inclusive and the end exclusive: "first" lies exactly on `from` and stays,
  // "after" lies exactly on `to` and goes.
  EXPECT_EQ(ids_of(listed), (std::vector<std::string>{"first", "allday", "east", "last"}));
  EXPECT_EQ(listed.at("untrusted_content"), tools::untrusted_note);
  // What Google leaves out appears as an explicit null, or as 0 for attendees, so each listed
  // event has the same fields. An all-day event keeps its plain dates.
  EXPECT_EQ(listed.at("events").at(1), (json{{"all_day", true},
                                             {"attendee_count", 0},
                                             {"end", "2026-12-04"},
                                             {"event_id", "allday"},
                                             {"location", nullptr},
                                             {"meet_link", nullptr},
                                             {"start", "2026-12-03"},
                                             {"title", "Holiday"}}));
  EXPECT_EQ(audits(), std::vector<std::string>{"list_calendar_events ok"});
}

TEST_F(calendar_tools, list_events_carry_attendees_location_and_the_video_link) {
  json item = timed("full", "2026-01-02T10:00:00Z", "2026-01-02T11:00:00Z");
  item["location"] = "Room 4";
  item["attendees"] = json::array({{{"email", "a@x.test"}}, {{"email", "b@x.test"}}});
  // The phone entry comes first, so a tool that took the first entry point instead of looking for
  // the video type would fail here.
  item["conferenceData"] = {
      {"entryPoints", json::array({{{"entryPointType", "phone"}, {"uri", "tel:1"}},
                                   {{"entryPointType", "video"}, {"uri", "https://v.test/m"}}})}};
  google->queue("GET", std::string(events_path), {.body = json{{"items", {item}}}.dump()});
  const json listed = success(call("list_calendar_events", json::object()));
  // An assertion rather than an expectation, because the next line reads the first event.
  ASSERT_EQ(listed.at("events").size(), 1U);
  const json& event = listed.at("events").at(0);
  EXPECT_EQ(event.at("attendee_count"), 2);
  EXPECT_EQ(event.at("location"), "Room 4");
  EXPECT_EQ(event.at("meet_link"), "https://v.test/m");
  EXPECT_EQ(event.at("all_day"), false);
  EXPECT_EQ(event.at("title"), "Event full");
}

TEST_F(calendar_tools, list_without_a_range_covers_the_next_seven_days) {
  // The host's clock stands at 2026-01-01T00:00:00Z.
  const json items = json::array({
      timed("past", "2025-12-31T23:59:59Z", "2026-01-01T01:00:00Z"),
      timed("now", "2026-01-01T00:00:00Z", "2026-01-01T01:00:00Z"),
      timed("week", "2026-01-07T23:59:59Z", "2026-01-08T01:00:00Z"),
      timed("later", "2026-01-08T00:00:00Z", "2026-01-08T01:00:00Z"),
  });
  // The seven days run from the host's clock: "past" starts a second too early, and "later" lies
  // exactly on the exclusive end, 8 January at 00:00.
  google->queue("GET", std::string(events_path), {.body = json{{"items", items}}.dump()});
  // The arguments are a JSON null here, which counts as an empty object would: no range given.
  EXPECT_EQ(ids_of(success(call("list_calendar_events", nullptr))),
            (std::vector<std::string>{"now", "week"}));

  // `to` alone counts from now; `from` alone runs seven days.
  google->queue("GET", std::string(events_path), {.body = json{{"items", items}}.dump()});
  // The range is the single second from now to 00:00:01, which holds only "now".
  EXPECT_EQ(ids_of(success(call("list_calendar_events", {{"to", "2026-01-01T00:00:01Z"}}))),
            std::vector<std::string>{"now"});
  google->queue("GET", std::string(events_path), {.body = json{{"items", items}}.dump()});
  // The millisecond counts at both ends. The range starts just after "now" and ends at
  // 00:00:00.001 on 8 January, just late enough to include "later".
  EXPECT_EQ(ids_of(success(call("list_calendar_events", {{"from", "2026-01-01T00:00:00.001Z"}}))),
            (std::vector<std::string>{"week", "later"}));
}

TEST_F(calendar_tools, list_counts_an_unreadable_start_as_the_epoch) {
  // Neither text is a time. The event is not dropped and the call does not fail; its start is
  // taken as 1970-01-01T00:00:00Z.
  const json items = json::array({timed("odd", "soon", "later")});
  google->queue("GET", std::string(events_path), {.body = json{{"items", items}}.dump()});
  // A range over the first day of 1970 therefore finds it.
  EXPECT_EQ(
      ids_of(success(call("list_calendar_events", {{"from", "1970-01-01"}, {"to", "1970-01-02"}}))),
      std::vector<std::string>{"odd"});
  google->queue("GET", std::string(events_path), {.body = json{{"items", items}}.dump()});
  // With the default range the same event lies decades too early, so an ordinary listing does not
  // show it.
  EXPECT_TRUE(ids_of(success(call("list_calendar_events", json::object()))).empty());
}

TEST_F(calendar_tools, list_ranges_are_refused_without_audit_or_request) {
  struct Case {
    json arguments;
    std::string message;
  };
  // `from` is checked before `to`, so two bad values give the message about `from`. A local time
  // without an offset is refused here, although event creation accepts it, and an empty text is an
  // error, not a missing value. The last case counts from the host's clock, 2026-01-01, so its
  // `to` lies before the start.
  const std::vector<Case> cases{
      {{{"from", "tomorrow"}}, "from must be YYYY-MM-DD or an RFC 3339 time."},
      {{{"from", "2026-12-03T10:00"}, {"to", "also bad"}},
       "from must be YYYY-MM-DD or an RFC 3339 time."},
      {{{"from", "2026-12-03"}, {"to", "2026-12-03T10:00"}},
       "to must be YYYY-MM-DD or an RFC 3339 time."},
      {{{"from", ""}}, "from must be YYYY-MM-DD or an RFC 3339 time."},
      {{{"from", "2026-12-03"}, {"to", "2026-12-03T00:00:00Z"}},
       "to must be after from, at most 31 days later."},
      {{{"from", "2026-12-04"}, {"to", "2026-12-03"}},
       "to must be after from, at most 31 days later."},
      {{{"from", "2026-12-01"}, {"to", "2027-01-01T00:00:00.001Z"}},
       "to must be after from, at most 31 days later."},
      {{{"to", "2025-12-31"}}, "to must be after from, at most 31 days later."},
  };
  for (const Case& c : cases) {
    // `object_of` does not look at the error flag, so it suits answers that are expected to fail;
    // `success` would report them.
    EXPECT_EQ(object_of(call("list_calendar_events", c.arguments)),
              error_object("invalid_params", c.message))
        << c.arguments.dump();
  }
  // Checked once after the loop: entries pile up until they are read, so a single one from one of
  // the cases would show here.
  EXPECT_TRUE(audits().empty());
  EXPECT_TRUE(sent("GET").empty());

  // Exactly 31 days is allowed.
  success(call("list_calendar_events", {{"from", "2026-12-01"}, {"to", "2027-01-01"}}));
  // From 1 December, 31 days end at 1 January, the bound itself; the refused case above was one
  // millisecond longer. This request is also the only GET of the whole test.
  EXPECT_EQ(sent("GET").size(), 1U);
}

// ---- Google failures, scopes, authentication ------------------------------------------

TEST_F(calendar_tools, google_failures_answer_not_connected_or_failed_without_their_text) {
  // `error` is the whole answer expected from both tools, and `audit` is the result word written
  // for each of them.
  struct Case {
    const char* label;
    std::string token_error;
    int status;
    json error;
    std::string audit;
  };
  // A missing token, 401 and 403 all mean that the user has to connect again; 404 and 500 are
  // plain failures. The 200 in the first case is not used, since nothing is queued when there is
  // no token.
  const std::vector<Case> cases{
      {"no token", "Not signed in or token failed: no grant", 200,
       error_object("calendar_not_connected", not_connected), "calendar_not_connected"},
      {"401", "", 401, error_object("calendar_not_connected", not_connected),
       "calendar_not_connected"},
      {"403", "", 403, error_object("calendar_not_connected", not_connected),
       "calendar_not_connected"},
      {"500", "", 500, error_object("calendar_failed", not_accepted), "error"},
      {"404", "", 404, error_object("calendar_failed", not_accepted), "error"},
  };
  for (const Case& c : cases) {
    // The token source reads this member at each call, so the change takes effect without setting
    // the environment again.
    token_error = c.token_error;
    // Answers are queued only when a token exists. Queued without one, they could be left over and
    // be served to the next case.
    if (token_error.empty()) {
      for (const char* method : {"GET", "POST"}) {
        // The body carries a text that must not reach the client. The comparison of whole objects
        // below would show it.
        google->queue(method, std::string(events_path),
                      {.status = c.status, .body = R"({"error":"secret detail"})"});
      }
    }
    const json listed = object_of(call("list_calendar_events", json::object()));
    const json created = object_of(
        call("create_calendar_event",
             {{"title", "T"}, {"start", "2026-12-03T10:00:00Z"}, {"end", "2026-12-03T11:00:00Z"}}));
    EXPECT_EQ(listed, c.error) << c.label;
    EXPECT_EQ(created, c.error) << c.label;
    // The two failures are recorded differently: a missing connection under its own code, the
    // other one just as "error". The list entry comes first because the calls are made in that
    // order.
    EXPECT_EQ(audits(), (std::vector<std::string>{"list_calendar_events " + c.audit,
                                                  "create_calendar_event " + c.audit}))
        << c.label;
  }
  // A creation that Google did not accept leaves neither a record nor a notice with an undo.
  EXPECT_EQ(rows(), 0);
  EXPECT_TRUE(notices().empty());
}

TEST_F(calendar_tools, missing_scopes_are_named_and_audited_before_any_check) {
  struct Case {
    std::vector<std::string> scopes;
    const char* tool;
    json arguments;
    const char* required;
  };
  // The arguments of the first two cases are invalid on purpose: the answer must still be about
  // the scope, which shows that the scope is checked first. The last case has the right words with
  // other capitals and a trailing blank, so scopes have to match exactly.
  const std::vector<Case> cases{
      {{"calendar:write"}, "list_calendar_events", {{"from", "bad"}}, "calendar:read"},
      {{"calendar:read"},
       "create_calendar_event",
       {{"title", ""}, {"start", "x"}, {"end", "y"}},
       "calendar:write"},
      {{"calendar:read", "meetings:read"},
       "delete_calendar_event",
       {{"event_id", "e1"}},
       "calendar:write"},
      {{"Calendar:Write", "calendar:write "},
       "delete_calendar_event",
       {{"event_id", "e1"}},
       "calendar:write"},
  };
  for (const Case& c : cases) {
    // Replaces the scopes on the fixture's client, which `call` passes on by its address. Each
    // test has its own fixture, so other tests are not affected.
    client.scopes = c.scopes;
    // This error names the required scope in place of a message.
    EXPECT_EQ(object_of(call(c.tool, c.arguments)),
              (json{{"error", "insufficient_scope"}, {"required", c.required}}))
        << c.tool;
    // Unlike a bad parameter, a missing scope is audited. Reading the entries here also empties
    // the queue for the next case.
    EXPECT_EQ(audits(), std::vector<std::string>{std::string(c.tool) + " insufficient_scope"});
  }
  EXPECT_TRUE(google->requests().empty());
}

TEST_F(calendar_tools, calls_without_a_client_or_with_undecodable_arguments_leave_no_audit) {
  // A missing client is answered as a JSON-RPC error, not as a tool result with an error object.
  // `std::get` below throws if the answer is of the other kind, which fails the test.
  const tools::RpcError unauthenticated{-32603, "request was not authenticated"};
  const json create_arguments = {
      {"title", "T"}, {"start", "2026-12-03T10:00:00Z"}, {"end", "2026-12-03T11:00:00Z"}};
  EXPECT_EQ(std::get<tools::RpcError>(call("list_calendar_events", nullptr, nullptr)),
            unauthenticated);
  EXPECT_EQ(std::get<tools::RpcError>(call("create_calendar_event", create_arguments, nullptr)),
            unauthenticated);
  EXPECT_EQ(std::get<tools::RpcError>(call("delete_calendar_event", {{"event_id", "e1"}}, nullptr)),
            unauthenticated);
  struct Case {
    const char* tool;
    json arguments;
  };
  // These arguments have the wrong shape: a required field is missing, a number stands where text
  // belongs, 2.5 is no integer, and 3,000,000,000 is above 2,147,483,647, the most a signed 32-bit
  // integer holds. A reminder of 1441 has the right shape and is refused later, with
  // `invalid_params`.
  for (const Case& c :
       {Case{"create_calendar_event", {{"start", "x"}, {"end", "y"}}},
        Case{"create_calendar_event",
             {{"title", "T"}, {"start", "x"}, {"end", "y"}, {"reminder_minutes", 2.5}}},
        Case{"create_calendar_event",
             {{"title", "T"}, {"start", "x"}, {"end", "y"}, {"reminder_minutes", 3000000000LL}}},
        Case{"delete_calendar_event", json::object()},
        Case{"delete_calendar_event", {{"event_id", 7}}},
        Case{"list_calendar_events", {{"from", 20261203}}}}) {
    // Uses `result_of` because the text of this failure is a plain sentence; `object_of` would
    // throw when parsing it as JSON.
    const tools::ToolResult result = result_of(call(c.tool, c.arguments));
    EXPECT_TRUE(result.is_error) << c.arguments.dump();
    // Only the beginning is fixed; the rest depends on which field could not be read.
    EXPECT_TRUE(result.text.starts_with("failed to deserialize parameters: ")) << result.text;
  }
  EXPECT_TRUE(audits().empty());
  EXPECT_TRUE(google->requests().empty());
}

// ---- create_calendar_event ------------------------------------------------------------

TEST_F(calendar_tools, create_sends_one_popup_reminder_and_records_the_event) {
  // The blanks and the line break around title and description are to be trimmed, the unknown
  // argument is ignored, and no reminder is given, so that the default shows.
  const json created =
      success(call("create_calendar_event", {{"title", "  Budget review \n"},
                                             {"start", "2026-12-03T15:00:00+05:00"},
                                             {"end", "2026-12-03T16:30:00+05:00"},
                                             {"description", " Bring numbers "},
                                             {"unknown", true}}));
  const auto posts = sent("POST");
  ASSERT_EQ(posts.size(), 1U);
  EXPECT_EQ(posts[0].query("conferenceDataVersion"), "1");
  EXPECT_EQ(posts[0].header("Authorization"), "Bearer google-token");
  // Compared as text, so the order of the fields counts as well. The missing location is sent as
  // null, the reminder defaults to 10 minutes, and the offset +05:00 is kept next to this
  // computer's zone name.
  EXPECT_EQ(posts[0].body,
            R"({"summary":"Budget review","description":"Bring numbers","location":null,)"
            R"("start":{"dateTime":"2026-12-03T15:00:00+05:00","timeZone":"Europe/Berlin"},)"
            R"("end":{"dateTime":"2026-12-03T16:30:00+05:00","timeZone":"Europe/Berlin"},)"
            R"("reminders":{"useDefault":false,"overrides":[{"method":"popup","minutes":10}]}})");

  const std::string id = created.at("event_id");
  // `start` repeats the text that was sent to Google, while the row and the notice use the display
  // form.
  EXPECT_EQ(created, (json{{"event_id", id},
                           {"link", google->base_url() + "/calendar/event?eid=" + id},
                           {"reminder_minutes", 10},
                           {"start", "2026-12-03T15:00:00+05:00"},
                           {"time_zone", "Europe/Berlin"}}));
  // 10:00 UTC is 11:00 in Berlin, this computer's zone.
  EXPECT_EQ(rows("event_id = '" + id +
                 "' AND client_id = 'client-1' AND title = 'Budget review' AND "
                 "starts = 'Thu 03 Dec, 11:00'"),
            1);
  const auto listed = notices();
  ASSERT_EQ(listed.size(), 1U);
  EXPECT_EQ(listed[0].description, "Added \"Budget review\" to your calendar (Thu 03 Dec, 11:00).");
  // The event name contains the id, which ties the button on this notice to this one event.
  EXPECT_EQ(listed[0].action_event, cal::undo_event_name(id));
  EXPECT_EQ(audits(), std::vector<std::string>{"create_calendar_event ok"});
}

TEST_F(calendar_tools, create_reads_times_in_the_given_zone_or_this_computers) {
  struct Case {
    json arguments;
    std::string start_sent;
    std::string zone_sent;
    std::string starts_kept;
  };
  // With a zone given, the time stays a wall clock and is sent without an offset. A blank zone
  // counts as none, so the time is resolved in Berlin: +01:00 in December, +02:00 in July. The
  // last case may mix its forms because both times become instants: 13:00 UTC to 16:00 UTC.
  const std::vector<Case> cases{
      {{{"start", "2026-12-03 15:00"},
        {"end", "2026-12-03T16:00"},
        {"time_zone", " Asia/Karachi "}},
       "2026-12-03T15:00:00",
       "Asia/Karachi",
       "Thu 03 Dec, 15:00 (Asia/Karachi)"},
      {{{"start", "2026-12-03T15:00"}, {"end", "2026-12-03T16:00"}, {"time_zone", "   "}},
       "2026-12-03T15:00:00+01:00",
       "Europe/Berlin",
       "Thu 03 Dec, 15:00"},
      {{{"start", "2026-07-03T15:00"}, {"end", "2026-07-03T16:00:00Z"}},
       "2026-07-03T15:00:00+02:00",
       "Europe/Berlin",
       "Fri 03 Jul, 15:00"},
  };
  for (const Case& c : cases) {
    // The case is const, so the title that all of them share is added to a copy.
    json arguments = c.arguments;
    arguments["title"] = "Call";
    const json created = success(call("create_calendar_event", arguments));
    EXPECT_EQ(created.at("start"), c.start_sent) << arguments.dump();
    EXPECT_EQ(created.at("time_zone"), c.zone_sent) << arguments.dump();
    const json body = json::parse(sent("POST").back().body);
    EXPECT_EQ(body.at("start"), (json{{"dateTime", c.start_sent}, {"timeZone", c.zone_sent}}));
    EXPECT_EQ(body.at("end").at("timeZone"), c.zone_sent);
    // Only a wall clock is kept with its zone in brackets; a resolved time is kept in local form
    // without one.
    EXPECT_EQ(store.query_text("SELECT starts FROM mcp_calendar_events WHERE event_id = '" +
                               created.at("event_id").get<std::string>() + "'"),
              c.starts_kept);
  }
}

TEST_F(calendar_tools, create_checks_are_refused_in_order_without_audit_or_request) {
  const std::string title_201(201, 't');
  const std::string description_4001(4001, 'd');
  struct Case {
    json arguments;  // title, start and end are filled in when absent
    std::string message;
  };
  // Cases with two faults fix the order of the checks: title before zone, description before
  // reminder. An offset needs seconds in the time, so "16:00+01:00" is refused, and 02:30 on 29
  // March does not exist in Berlin. With a zone named, `end` stays a wall clock while the default
  // `start` has an offset, so the two cannot be compared.
  const std::vector<Case> cases{
      {{{"title", " \t "}}, "title must be 1-200 characters."},
      {{{"title", title_201}}, "title must be 1-200 characters."},
      {{{"title", ""}, {"time_zone", "bad zone"}}, "title must be 1-200 characters."},
      {{{"time_zone", "Asia/Kara chi"}}, "time_zone must be an IANA zone such as Asia/Karachi."},
      {{{"time_zone", "Asia/Karachi"}, {"start", "2026-12-03"}},
       "start and end must be RFC 3339 or YYYY-MM-DDTHH:MM."},
      {{{"end", "2026-12-03T16:00+01:00"}}, "start and end must be RFC 3339 or YYYY-MM-DDTHH:MM."},
      {{{"start", "2026-03-29T02:30"}, {"end", "2026-03-29T04:00"}},
       "start and end must be RFC 3339 or YYYY-MM-DDTHH:MM."},
      {{{"time_zone", "Asia/Karachi"}, {"end", "2026-12-03T16:00"}},
       "Give start and end in the same format: both with an offset or both without."},
      {{{"end", "2026-12-03T10:00:00Z"}}, "end must be after start, at most 24 hours later."},
      {{{"end", "2026-12-03T09:00:00Z"}}, "end must be after start, at most 24 hours later."},
      {{{"end", "2026-12-04T10:00:00.001Z"}}, "end must be after start, at most 24 hours later."},
      {{{"description", description_4001}, {"reminder_minutes", -1}},
       "description must be at most 4,000 characters."},
      {{{"reminder_minutes", -1}}, "reminder_minutes must be 0-1440."},
      {{{"reminder_minutes", 1441}}, "reminder_minutes must be 0-1440."},
  };
  for (const Case& c : cases) {
    // A complete and valid call. `update` then replaces or adds just the fields of the case, so
    // each refusal comes from those.
    json arguments = {
        {"title", "Call"}, {"start", "2026-12-03T10:00:00Z"}, {"end", "2026-12-03T11:00:00Z"}};
    arguments.update(c.arguments);
    EXPECT_EQ(object_of(call("create_calendar_event", arguments)),
              error_object("invalid_params", c.message))
        << arguments.dump().substr(0, 200);
  }
  EXPECT_TRUE(audits().empty());
  // No request with any method was made, so a refused creation has not reached Google in part
  // either.
  EXPECT_TRUE(google->requests().empty());
  EXPECT_EQ(rows(), 0);
}

TEST_F(calendar_tools, create_accepts_the_bounds_themselves) {
  // 199 + 1 = 200 characters but 199 + 2 = 201 bytes, so a limit counted in bytes would wrongly
  // refuse this title.
  const std::string title_200_chars = std::string(199, 't') + "\xc3\xa9";  // 201 bytes
  std::string description_4000_chars;
  // The same for the description: 4,000 characters in 8,000 bytes.
  for (int i = 0; i < 4000; ++i) description_4000_chars += "\xc3\xa9";
  struct Case {
    json arguments;
    int reminder;
    json description;  // as sent
  };
  // Each case sits on a limit: a reminder of 0 and of 1440 minutes, and an event of exactly 24
  // hours. The last one also shows that a blank description is sent as null and that a zone name
  // may contain a plus sign and digits.
  const std::vector<Case> cases{
      {{{"title", title_200_chars}, {"reminder_minutes", 0}}, 0, nullptr},
      {{{"end", "2026-12-04T10:00:00Z"}, {"reminder_minutes", 1440}}, 1440, nullptr},
      {{{"description", description_4000_chars}}, 10, description_4000_chars},
      {{{"description", " \n "},
        {"time_zone", "Etc/GMT+5"},
        {"start", "2026-12-03T10:00"},
        {"end", "2026-12-04T10:00"}},
       10,
       nullptr},
  };
  for (const Case& c : cases) {
    json arguments = {
        {"title", "Call"}, {"start", "2026-12-03T10:00:00Z"}, {"end", "2026-12-03T11:00:00Z"}};
    arguments.update(c.arguments);
    const json created = success(call("create_calendar_event", arguments));
    EXPECT_EQ(created.at("reminder_minutes"), c.reminder);
    const json body = json::parse(sent("POST").back().body);
    EXPECT_EQ(body.at("reminders").at("overrides").at(0).at("minutes"), c.reminder);
    EXPECT_EQ(body.at("description"), c.description);
    // The title is sent as given, which shows that a text at the limit is not shortened.
    EXPECT_EQ(body.at("summary"), arguments.at("title"));
  }
}

TEST_F(calendar_tools, create_succeeds_when_the_record_cannot_be_written) {
  // Signing out closes the way to the user's database, while the token for Google comes from the
  // fixture and still works. So the event is created but its record cannot be written.
  store.fake.sign_out();
  const json created = success(call(
      "create_calendar_event",
      {{"title", "Call"}, {"start", "2026-12-03T10:00:00Z"}, {"end", "2026-12-03T11:00:00Z"}}));
  EXPECT_EQ(audits(), std::vector<std::string>{"create_calendar_event ok"});
  // Signed in again, because counting rows and looking up the event need the user's database.
  store.fake.sign_in("alice", "alice-key");
  EXPECT_EQ(rows(), 0);
  // The client cannot delete what was not recorded.
  EXPECT_EQ(
      object_of(call("delete_calendar_event", {{"event_id", created.at("event_id")}})).at("error"),
      "not_found");
}

// ---- delete_calendar_event ------------------------------------------------------------

TEST_F(calendar_tools, delete_removes_the_clients_own_event_and_says_so) {
  // The times have no offset and no zone is given, so they are Berlin times; the notice below
  // shows 15:00 unchanged.
  const std::string id =
      create({{"title", "Standup"}, {"start", "2026-12-03T15:00"}, {"end", "2026-12-03T15:15"}});
  // Reads and drops the audit entry of the creation, and the next line its notice, so that what
  // follows comes from the deletion alone.
  audits();
  mcp_server::notice::shown().clear();

  EXPECT_EQ(success(call("delete_calendar_event", {{"event_id", id}})), (json{{"deleted", id}}));
  EXPECT_EQ(sent("DELETE").back().path, std::string(events_path) + "/" + id);
  EXPECT_EQ(rows(), 0);
  const auto listed = notices();
  ASSERT_EQ(listed.size(), 1U);
  EXPECT_EQ(listed[0].title, "Planner (AI assistant)");
  // Title and start come from the stored record; the call itself gives only the id.
  EXPECT_EQ(listed[0].description, "Deleted \"Standup\" (Thu 03 Dec, 15:00) from your calendar.");
  // A deletion offers no undo, unlike a creation.
  EXPECT_FALSE(listed[0].action_label.has_value());
  EXPECT_EQ(audits(), std::vector<std::string>{"delete_calendar_event ok"});
}

TEST_F(calendar_tools,
       delete_refuses_events_of_other_clients_and_unknown_ids_without_asking_google) {
  const std::string id =
      create({{"title", "Mine"}, {"start", "2026-12-03T15:00"}, {"end", "2026-12-03T15:15"}});
  store.exec(
      "INSERT INTO mcp_calendar_events (event_id, client_id, created_at) VALUES ('theirs', "
      "'client-2', 1)");
  audits();
  // Another client's event, an unknown id, and the client's own id with a blank before or a letter
  // after it. Ids are not trimmed, so all four miss.
  for (const std::string& asked :
       {std::string("theirs"), std::string("never"), " " + id, id + "x"}) {
    // One answer for all of them, so a client cannot tell whether an id belongs to someone else.
    EXPECT_EQ(object_of(call("delete_calendar_event", {{"event_id", asked}})),
              error_object("not_found", "No event with that id was created by this assistant."))
        << asked;
    EXPECT_EQ(audits(), std::vector<std::string>{"delete_calendar_event not_found"});
  }
  EXPECT_TRUE(sent("DELETE").empty());
  // The client's own row and the other client's row are both still there.
  EXPECT_EQ(rows(), 2);
}

TEST_F(calendar_tools, delete_of_an_event_gone_from_google_or_of_an_old_row_succeeds) {
  store.exec(
      "INSERT INTO mcp_calendar_events (event_id, client_id, created_at, title, starts) VALUES "
      "('gone1', 'client-1', 1, NULL, 'Thu 03 Dec, 15:00'), ('gone2', 'client-1', 1, 'Lunch', 'Fri "
      "04 Dec, 12:00')");
  google->queue("DELETE", std::string(events_path) + "/gone2", {.status = 410});
  EXPECT_EQ(success(call("delete_calendar_event", {{"event_id", "gone1"}})),
            (json{{"deleted", "gone1"}}));
  EXPECT_EQ(success(call("delete_calendar_event", {{"event_id", "gone2"}})),
            (json{{"deleted", "gone2"}}));
  const auto listed = notices();
  ASSERT_EQ(listed.size(), 2U);
  // Notices are listed newest first, so index 1 is the first deletion. Without a title the
  // sentence leaves out the start as well, although the row has one.
  EXPECT_EQ(listed[1].description, "Deleted an event from your calendar.");
  EXPECT_EQ(listed[0].description, "Deleted \"Lunch\" (Fri 04 Dec, 12:00) from your calendar.");
  EXPECT_EQ(rows(), 0);
}

TEST_F(calendar_tools, delete_failures_keep_the_record) {
  const std::string id =
      create({{"title", "Standup"}, {"start", "2026-12-03T15:00"}, {"end", "2026-12-03T15:15"}});
  audits();
  google->queue("DELETE", std::string(events_path) + "/" + id, {.status = 503, .body = "down"});
  EXPECT_EQ(object_of(call("delete_calendar_event", {{"event_id", id}})),
            error_object("calendar_failed", not_accepted));
  EXPECT_EQ(audits(), std::vector<std::string>{"delete_calendar_event error"});
  // The record has to survive a failed deletion: without it, a second try would be answered with
  // `not_found` and the client could no longer remove its event.
  EXPECT_EQ(rows(), 1);

  // A lookup that fails is a calendar failure too.
  store.fake.sign_out();
  // The lookup fails for want of a user, and that must not be taken for an unknown event.
  EXPECT_EQ(object_of(call("delete_calendar_event", {{"event_id", id}})),
            error_object("calendar_failed", not_accepted));
  EXPECT_EQ(audits(), std::vector<std::string>{"delete_calendar_event error"});
  // Only the first try reached Google; the second ended at the lookup, before a request was made.
  EXPECT_EQ(sent("DELETE").size(), 1U);
}

TEST_F(calendar_tools, undo_from_the_creation_notice_deletes_the_event_and_its_record) {
  const std::string id =
      create({{"title", "Standup"}, {"start", "2026-12-03T15:00"}, {"end", "2026-12-03T15:15"}});
  // Emits the event behind the notice's button, as a click on it would. `value` throws if the
  // notice has no action.
  ASSERT_TRUE(desktop->emit(notices().at(0).action_event.value(), "null").has_value());
  // The undo runs on the runtime; wait for its end with a generous deadline.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // The loop ends when the row is gone or the deadline has passed; a timeout is then reported by
  // the expectation below it.
  while (rows() != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(rows(), 0);
  // Read as soon as the row is gone, so this relies on the undo asking Google first and removing
  // the record afterwards.
  ASSERT_EQ(sent("DELETE").size(), 1U);
  EXPECT_EQ(sent("DELETE")[0].path, std::string(events_path) + "/" + id);
}

}  // namespace
