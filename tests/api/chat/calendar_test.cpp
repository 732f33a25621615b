// The Google Calendar commands through the application's router against the
// devserver's Calendar stand-in, with the signed-in user's stored Google token.
#include "calendar/calendar.h"

#include <gtest/gtest.h>

#include <string>

#include "api/chat/chat_world.h"

namespace {

using chat_test::World;
using namespace std::chrono_literals;

constexpr std::string_view calendar_events_path = "/calendar/v3/calendars/primary/events";

// The constructor hands the calendar code a pointer to `clock`, and the destructor's body takes it
// back before any member is destroyed, so the pointer never outlives the clock. Tests derived from
// this must not replace the environment without the same care.
class CalendarCommands : public ::testing::Test {
 protected:
  CalendarCommands() {
    calendar::set_environment({.api_base = world.env.server().base_url(), .clock = &clock});
  }
  ~CalendarCommands() override { calendar::set_environment({}); }

  void sign_in() { world.env.store(world.env.signed_in()); }
  // `event_data` is inserted as raw JSON, so it can be an object or an array, and a text would
  // need its own quotes.
  std::string create(const std::string& event_data) {
    return world.call("create_calendar_event", R"({"eventData":)" + event_data + "}");
  }
  // The id goes between the quotes unescaped: a test that wants a control or special character
  // writes the JSON escape itself.
  std::string remove(const std::string& id) {
    return world.call("delete_calendar_event", R"({"eventId":")" + id + R"("})");
  }
  // Matches the path without its query, while each request's target still has it. Listing and
  // creating share this path; a delete goes to the path of its event and is not found here.
  std::vector<devserver::Request> sent() {
    return world.env.server().requests_for(calendar_events_path);
  }

  // 2025-03-01T09:15:30.123456Z
  core::clock::ManualClock clock{
      core::clock::WallTime{std::chrono::microseconds{1'740'820'530'123'456}}};
  World world;
};

// Holds just the required fields, so the tests can see what is written for the optional ones.
const std::string calendar_standup =
    R"({"summary":"Standup","start":{"dateTime":"2025-03-02T09:00:00+01:00","timeZone":"Europe/Berlin"},)"
    R"("end":{"dateTime":"2025-03-02T09:15:00+01:00","timeZone":"Europe/Berlin"}})";

TEST_F(CalendarCommands, signed_out_nothing_is_sent) {
  const std::string no_token = "reject Not signed in or token failed: Not logged in";
  EXPECT_EQ(world.call("get_calendar_events", "{}"), no_token);
  EXPECT_EQ(create(calendar_standup), no_token);
  EXPECT_EQ(remove("e1"), no_token);
  // The JSON escapes decode to a space, a tab and a no-break space, which trim to nothing. The id
  // is checked before the token, so this error wins even when signed out.
  EXPECT_EQ(remove(" \\t\\u00a0"), "reject Event ID is required");
  // Looks at every request, not just those to the calendar path.
  EXPECT_TRUE(world.env.server().requests().empty());
}

TEST_F(CalendarCommands, list_asks_for_sixty_days_from_one_clock_reading) {
  sign_in();
  EXPECT_EQ(world.call("get_calendar_events", "{}"), "json []");
  ASSERT_EQ(sent().size(), 1u);
  // 60 days from 1 March are 30 to the 31st and 30 more to 30 April. Both ends have the same
  // microseconds, as they come from one reading. The "+" of the offset has to be sent as %2B,
  // since a bare one in a query is commonly read as a space.
  EXPECT_EQ(sent()[0].target, std::string(calendar_events_path) +
                                  "?timeMin=2025-03-01T09%3A15%3A30.123456%2B00%3A00"
                                  "&timeMax=2025-04-30T09%3A15%3A30.123456%2B00%3A00"
                                  "&singleEvents=true&orderBy=startTime");
  EXPECT_EQ(sent()[0].header("Authorization"), "Bearer " + std::string(stand_in::google_token));
  clock.advance(1s);
  EXPECT_EQ(world.call("get_calendar_events", "{}"), "json []");
  // query() gives the decoded value, so the colons and the plus sign are plain here.
  EXPECT_EQ(sent()[1].query("timeMin"), "2025-03-01T09:15:31.123456+00:00");
}

TEST_F(CalendarCommands, create_list_and_delete_twice_against_the_stand_in) {
  sign_in();
  EXPECT_EQ(
      create(calendar_standup),
      "json "
      R"({"id":"standin1","htmlLink":")" +
          world.env.server().base_url() +
          R"(/calendar/event?eid=standin1","summary":"Standup","status":"confirmed","hangoutLink":null})");
  // The body: description and location written as null, the rest left out.
  EXPECT_EQ(sent().back().body,
            R"({"summary":"Standup","description":null,"location":null,)"
            R"("start":{"dateTime":"2025-03-02T09:00:00+01:00","timeZone":"Europe/Berlin"},)"
            R"("end":{"dateTime":"2025-03-02T09:15:00+01:00","timeZone":"Europe/Berlin"}})");
  // The parameter is sent even though this event asks for no conference.
  EXPECT_EQ(sent().back().target, std::string(calendar_events_path) + "?conferenceDataVersion=1");

  // Written with its fields in the order the command writes them, so the same text serves as input
  // and as the expected body below.
  const std::string with_link =
      R"({"summary":"Review","description":"Q1","location":"Room 4",)"
      R"("start":{"dateTime":"2025-03-01T15:00:00Z","timeZone":"UTC"},)"
      R"("end":{"dateTime":"2025-03-01T16:00:00Z","timeZone":"UTC"},)"
      R"("attendees":[{"email":"ana@example.test"}],"reminders":{"useDefault":false},)"
      R"("conferenceData":{"createRequest":{"requestId":"r-1","conferenceSolutionKey":{"type":"hangoutsMeet"}}}})";
  const std::string link = world.env.server().base_url() + "/meet/standin2";
  EXPECT_EQ(
      create(with_link),
      "json "
      R"({"id":"standin2","htmlLink":")" +
          world.env.server().base_url() +
          R"(/calendar/event?eid=standin2","summary":"Review","status":"confirmed","hangoutLink":")" +
          link + R"("})");
  EXPECT_EQ(sent().back().body, with_link);

  // Listed by start time, with the conversion's rules.
  EXPECT_EQ(world.call("get_calendar_events", "{}"),
            "json "
            R"([{"id":"standin2","title":"Review","description":"Q1",)"
            R"("start":"2025-03-01T15:00:00Z","end":"2025-03-01T16:00:00Z","is_all_day":false,)"
            R"("attendees":[{"email":"ana@example.test","name":null,"response":"needsAction"}],)"
            R"("organizer":"organizer@brisvale.test","location":"Room 4","meet_link":")" +
                link +
                R"("},{"id":"standin1","title":"Standup","description":null,)"
                R"("start":"2025-03-02T09:00:00+01:00","end":"2025-03-02T09:15:00+01:00",)"
                R"("is_all_day":false,"attendees":[],"organizer":"organizer@brisvale.test",)"
                R"("location":null,"meet_link":null}])");

  // The id is trimmed before it goes into the path; the count of two requests below depends on it.
  EXPECT_EQ(remove("  standin1 "), "json null");
  // An event that is already gone counts as deleted, so repeating a delete does no harm.
  EXPECT_EQ(remove("standin1"), "json null");    // 410 the second time
  EXPECT_EQ(remove("never-made"), "json null");  // 404
  // Two entries show that the second delete was really sent and its 410 accepted, rather than
  // answered without a request.
  const auto deletes =
      world.env.server().requests_for(std::string(calendar_events_path) + "/standin1");
  ASSERT_EQ(deletes.size(), 2u);
  EXPECT_EQ(deletes[0].method, "DELETE");
  // Only the request matters here: the slash and the space are encoded, so that the id stays a
  // single path segment.
  remove("a/b c");
  EXPECT_EQ(world.env.server().requests().back().target,
            std::string(calendar_events_path) + "/a%2Fb%20c");
}

TEST_F(CalendarCommands, google_answers_and_their_texts) {
  sign_in();
  const std::string path(calendar_events_path);
  struct Case {
    std::string method;
    devserver::Scripted reply;
    std::string command;
    std::string answer;
  };
  const std::string forbidden = R"({"error":{"code":403,"message":"Rate Limit Exceeded"}})";
  // An answer to a create needs just one `id`; the other texts default to empty and the link to
  // null. A list whose items are null or missing is empty, not an error. Status 299 shows that a
  // delete succeeds on more than the usual success codes.
  const Case cases[] = {
      // Google created the event: an answer naming it is success even without
      // the other texts.
      {"POST",
       {.body = R"({"id":"x9","unknown":1})"},
       "create",
       R"(json {"id":"x9","htmlLink":"","summary":"","status":"","hangoutLink":null})"},
      {"POST",
       {.body = R"({"htmlLink":"h","summary":"s","status":"confirmed"})"},
       "create",
       "reject Failed to parse response: missing field `id`"},
      {"POST",
       {.body = R"({"id":"a","id":"b"})"},
       "create",
       "reject Failed to parse response: duplicate field `id`"},
      {"POST",
       {.status = 403, .body = forbidden},
       "create",
       "reject Calendar API error (403 Forbidden): " + forbidden},
      {"GET",
       {.status = 403, .body = forbidden},
       "list",
       "reject Calendar API error (403 Forbidden): " + forbidden},
      {"GET", {.status = 200, .body = "<html>"}, "list", "reject "},
      {"GET", {.body = R"({"items":null})"}, "list", "json []"},
      {"GET", {.body = R"({"kind":"x"})"}, "list", "json []"},
      {"DELETE",
       {.status = 500, .body = "boom"},
       "delete",
       "reject Calendar API error (500 Internal Server Error): boom"},
      {"DELETE", {.status = 299}, "delete", "json null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // Replies are queued by exact path, and a delete goes to the path of its event, here e1.
    world.env.server().queue(c.method, c.method == "DELETE" ? path + "/e1" : path, c.reply);
    std::string got;
    if (c.command == "create") got = create(calendar_standup);
    if (c.command == "list") got = world.call("get_calendar_events", "{}");
    if (c.command == "delete") got = remove("e1");
    if (c.answer == "reject ") {
      EXPECT_TRUE(got.starts_with("reject ") && got.find("line 1") != std::string::npos) << got;
    } else {
      EXPECT_EQ(got, c.answer);
    }
  }

  // The Google answer listing with all-day events, organizer rules and links.
  world.env.server().queue(
      "GET", path,
      {.body =
           R"({"items":[)"
           R"({"id":"a","start":{"date":"2025-03-03"},"end":{"date":"2025-03-04"},)"
           R"("organizer":{"email":"o@x.test","displayName":"Olga"},"conferenceData":)"
           R"({"entryPoints":[{"entryPointType":"phone","uri":"tel:1"},{"entryPointType":"video"},)"
           R"({"entryPointType":"video","uri":"https://meet.test/v"}]}},)"
           R"({"summary":"","start":{"dateTime":"t"},"end":{"date":"d"}},)"
           R"({"summary":"","start":{"dateTime":"t1"},"end":{"dateTime":"t2"},)"
           R"("attendees":[{"displayName":"no mail"},{"email":"b@x.test","responseStatus":"accepted"}]}]})"});
  // The second event is dropped, as it starts with a time but ends with a date. A missing summary
  // becomes "(No title)" while an empty one stays empty, and a missing id becomes an empty text.
  // The organizer's display name is preferred to the address. The link is the first video entry
  // that has a uri: the phone entry and the video entry without one are passed over. An attendee
  // without an address is left out.
  EXPECT_EQ(world.call("get_calendar_events", "{}"),
            R"x(json [{"id":"a","title":"(No title)","description":null,"start":"2025-03-03",)x"
            R"("end":"2025-03-04","is_all_day":true,"attendees":[],"organizer":"Olga",)"
            R"("location":null,"meet_link":"https://meet.test/v"},)"
            R"({"id":"","title":"","description":null,"start":"t1","end":"t2","is_all_day":false,)"
            R"("attendees":[{"email":"b@x.test","name":null,"response":"accepted"}],)"
            R"("organizer":null,"location":null,"meet_link":null}])");
}

TEST_F(CalendarCommands, event_data_is_checked_before_any_request) {
  sign_in();
  // The reason follows directly, without the path of the field inside the event: a missing
  // `timeZone` is not said to be the start's.
  const std::string prefix =
      "reject invalid args `eventData` for command `create_calendar_event`: ";
  struct Case {
    std::string data;
    std::string reason;
  };
  // The last row is one past the largest i32, 2147483647. The rows that write start and end as
  // arrays get past them to the error they are meant for, since that form is accepted too.
  const Case cases[] = {
      {R"({"summary":"S","start":{"dateTime":"x"},"end":{"dateTime":"y","timeZone":"UTC"}})",
       "missing field `timeZone`"},
      {R"({"summary":null,"start":["x","UTC"],"end":["y","UTC"]})",
       "invalid type: null, expected a string"},
      {R"({"summary":"S","start":["x","UTC"],"end":["y","UTC"],"attendees":[{"name":"n"}]})",
       "missing field `email`"},
      {R"({"summary":"S","start":["x","UTC"],"end":["y","UTC"],"reminders":{"useDefault":false,"overrides":[{"method":"popup","minutes":2147483648}]}})",
       "invalid value: integer `2147483648`, expected i32"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(create(c.data), prefix + c.reason) << c.data;
  }
  // Counts the requests of the rows above, so it has to stand before the valid create that
  // follows.
  EXPECT_TRUE(sent().empty());

  // The array form of each record is read in field order.
  EXPECT_TRUE(
      create(R"(["S",null,"here",["2025-03-02T10:00:00Z","UTC"],["2025-03-02T11:00:00Z","UTC"]])")
          .starts_with("json "));
  // The five elements were summary, description, location, start and end. The request is written
  // as objects again, and the fields after the last element given are left out.
  EXPECT_EQ(sent().back().body, R"({"summary":"S","description":null,"location":"here",)"
                                R"("start":{"dateTime":"2025-03-02T10:00:00Z","timeZone":"UTC"},)"
                                R"("end":{"dateTime":"2025-03-02T11:00:00Z","timeZone":"UTC"}})");
}

}  // namespace
