/*
 * Checks connecting the Google Calendar at three levels: choosing the text of a refusal, the
 * connect call alone, and the whole flow through a browser. The connect call runs against answers
 * queued on the development server, with stored tokens compared before and after. The flow test
 * lets the scripted browser follow the consent page and then reads what the server, the browser
 * and the token store recorded. At the two upper levels a signed-out user is refused before a
 * request is sent.
 */
#include "auth/flows/google.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "auth/token/connect_calendar.h"
#include "backend_auth/access_token.h"
#include "devserver/devserver.h"
#include "signin_world.h"

namespace {

namespace connect_calendar = auth::token::connect_calendar;

TEST(calendar_refusal_detail, prefers_message_then_code_then_error_then_the_body) {
  struct Case {
    std::string_view body;
    std::string_view detail;
  };
  // The order of preference is fixed and doesn't follow the order of the keys: the first row has
  // error before code and still gives "m". A null code counts as absent, so error is used. A
  // repeated key, text after the object or an array makes the body unusable as a refusal, and it
  // is returned whole.
  const Case cases[] = {
      {R"({"message":"m","error":"e","code":"c"})", "m"},
      {R"({"code":"c","error":"e"})", "c"},
      {R"({"error":"e","other":1})", "e"},
      {R"({"code":null,"error":"e"})", "e"},
      {R"({"other":1})", R"({"other":1})"},
      {"<html>bad gateway</html>", "<html>bad gateway</html>"},
      {"", ""},
      {R"({"code":"a","code":"b"})", R"({"code":"a","code":"b"})"},
      {R"({"code":"c"} trailing)", R"({"code":"c"} trailing)"},
      {R"(["c"])", R"(["c"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(connect_calendar::refusal_detail(c.body), c.detail);
  }
}

TEST(calendar_connect_call, turns_each_answer_into_its_text_and_stores_only_a_grant) {
  struct Case {
    int status;
    std::string body;
    std::optional<std::string> failure;  // nothing: granted
  };
  // A 200 is not enough for a grant: with the lifetime missing or not a number, the call fails and
  // the old token stays. Unknown fields such as "x" are ignored. An empty body leaves the text
  // ending in a colon and a space, with nothing put in its place.
  const std::vector<Case> cases = {
      {200, R"({"google_access_token":"ya29.cal","google_access_expires_in":3599,"x":1})",
       std::nullopt},
      {400, R"({"message":"bad code","error":"invalid_grant"})",
       "Calendar connect failed (400 Bad Request): bad code"},
      {401, R"({"code":"unauthorized","error":"e"})",
       "Calendar connect failed (401 Unauthorized): unauthorized"},
      {502, "upstream down", "Calendar connect failed (502 Bad Gateway): upstream down"},
      {500, "", "Calendar connect failed (500 Internal Server Error): "},
      {200, R"({"google_access_token":"ya29.cal"})",
       "Calendar connect parse failed: missing field `google_access_expires_in`"},
      {200, R"({"google_access_token":"ya29.cal","google_access_expires_in":"soon"})",
       "Calendar connect parse failed: invalid type: string \"soon\", expected i64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    signin_test::World world;
    const auth::token::Tokens before = world.env.signed_in();
    // The call needs a stored back-end token, so this has to come before it. The same value later
    // serves as the reference for what may change.
    world.env.store(before);
    world.env.server().queue("POST", "/api/auth/google/calendar/connect",
                             {.status = c.status, .body = c.body});
    const Status connected = world.env.run(connect_calendar::connect("4/code", 7878, "verifier"));
    const Result<auth::token::Tokens> after = world.env.stored();
    ASSERT_TRUE(after.has_value());
    if (c.failure.has_value()) {
      ASSERT_FALSE(connected.has_value());
      EXPECT_EQ(connected.error(), *c.failure);
      // A refused or unreadable answer must not cost the user the Google token that was there
      // before.
      EXPECT_EQ(after->access_token, before.access_token);
      EXPECT_EQ(after->expires_at, before.expires_at);
    } else {
      ASSERT_TRUE(connected.has_value()) << connected.error();
      // Starts from the stored result and sets only the two granted fields, so this comparison
      // checks their values and nothing else. The next one covers the other fields.
      auth::token::Tokens expected = *after;
      expected.access_token = "ya29.cal";
      expected.expires_at = world.env.now() + 3599;
      EXPECT_EQ(*after, expected);
      // Starts from the old tokens and takes over the four fields that may differ after a grant. A
      // change to any other field, such as the user or the back-end token, makes the comparison
      // fail.
      auth::token::Tokens unchanged = before;
      unchanged.access_token = after->access_token;
      unchanged.expires_at = after->expires_at;
      unchanged.schema_version = after->schema_version;
      unchanged.backend_origin = after->backend_origin;
      EXPECT_EQ(*after, unchanged);
    }
    const std::vector<devserver::Request> sent =
        world.env.server().requests_for("/api/auth/google/calendar/connect");
    // Exactly one request for each row: the call doesn't try again, even after a 502.
    ASSERT_EQ(sent.size(), 1U);
    // The bearer is the back-end token and not access_token, which is the Google token this call
    // replaces.
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + *before.backend_access_token);
    // The body is compared as text, so the order of its fields counts too. The port argument 7878
    // appears only inside redirect_uri.
    EXPECT_EQ(
        sent[0].body,
        R"({"code":"4/code","code_verifier":"verifier","redirect_uri":"http://127.0.0.1:7878"})");
  }
}

TEST(calendar_connect_call, needs_the_back_end_token) {
  signin_test::World world;
  const Status connected = world.env.run(connect_calendar::connect("c", 7878, "v"));
  ASSERT_FALSE(connected.has_value());
  EXPECT_EQ(connected.error(), "Backend auth required to connect Calendar: Not logged in");
  // The refusal comes before any request to the connect path, so the code is not sent without a
  // token.
  EXPECT_TRUE(world.env.server().requests_for("/api/auth/google/calendar/connect").empty());
}

TEST(calendar_connect_call, an_unreachable_back_end_gives_the_network_text) {
  signin_test::World world;
  world.env.store(world.env.signed_in());
  // The token is cached by the first call; the back end then goes away.
  const auto token = world.env.run(backend_auth::get_valid_access_token());
  ASSERT_TRUE(token.has_value());
  world.env.server().stop();
  const Status connected = world.env.run(connect_calendar::connect("c", 7878, "v"));
  ASSERT_FALSE(connected.has_value());
  EXPECT_EQ(connected.error(),
            "[NETWORK] Couldn't reach the server. Please check your internet connection.");
}

TEST(calendar_connection, grants_through_the_browser_and_stores_the_new_google_token) {
  signin_test::World world;
  const auth::token::Tokens before = world.env.signed_in();
  world.env.store(before);
  signin_test::ScriptedBrowser browser(signin_test::follow_all());
  // Read before the flow starts, because the expiry is checked against this moment.
  const std::int64_t called_at = world.env.now();
  const Status connected = world.env.run(auth::flows::google::do_connect_calendar({}));
  browser.join();
  ASSERT_TRUE(connected.has_value()) << connected.error();

  // The consent URL was asked for with the bearer token and the attempt's values.
  const std::vector<devserver::Request> consent =
      world.env.server().requests_for("/api/auth/google/calendar/consent-url");
  ASSERT_EQ(consent.size(), 1U);
  EXPECT_EQ(consent[0].header("Authorization"), "Bearer " + *before.backend_access_token);
  // The flow picks the port and state itself, so the test learns them from the recorded request
  // and compares the later steps with them.
  const std::string port = *consent[0].query("port");
  const std::string state = *consent[0].query("state");
  // The browser went consent page -> loopback -> the website's landing page.
  const std::vector<signin_test::Hop> hops = browser.hops();
  ASSERT_EQ(hops.size(), 2U);
  // The state given to the consent request has to come back unchanged in the callback, which ties
  // the browser's answer to this attempt.
  EXPECT_EQ(signin_test::query(hops[1].url, "state"), state);
  EXPECT_TRUE(hops[1].url.starts_with("http://127.0.0.1:" + port + "/?code="));
  EXPECT_EQ(hops[1].status, 302);
  EXPECT_TRUE(hops[1].location.ends_with("?open=brisvale%3A%2F%2Fauth-complete&source=oauth"))
      << hops[1].location;

  const std::vector<devserver::Request> connect =
      world.env.server().requests_for("/api/auth/google/calendar/connect");
  ASSERT_EQ(connect.size(), 1U);
  // The port must match the one in the consent request, since OAuth expects the same redirect
  // address when a code is exchanged.
  EXPECT_NE(connect[0].body.find("\"redirect_uri\":\"http://127.0.0.1:" + port + "\""),
            std::string::npos);
  const Result<auth::token::Tokens> after = world.env.stored();
  ASSERT_TRUE(after.has_value());
  EXPECT_NE(after->access_token, before.access_token);
  EXPECT_FALSE(after->access_token.empty());
  // The stand-in grants for 3599 s; the expiry counts from the call's time.
  EXPECT_EQ(after->expires_at, called_at + 3599);
  // Only the Google side is renewed: the sign-in to the back end and the user stay as they were.
  EXPECT_EQ(after->backend_access_token, before.backend_access_token);
  EXPECT_EQ(after->user_id, before.user_id);
}

TEST(calendar_connection, signed_out_fails_before_any_browser_opens) {
  signin_test::World world;
  signin_test::ScriptedBrowser browser(signin_test::follow_all());
  const Status connected = world.env.run(auth::flows::google::do_connect_calendar({}));
  ASSERT_FALSE(connected.has_value());
  // The text differs from the one connect gives for a missing token, which shows that the flow
  // makes its own check first. Nothing is opened, so there is no script to join.
  EXPECT_EQ(connected.error(), "Sign in first before connecting Calendar: Not logged in");
  EXPECT_TRUE(browser.opened().empty());
  EXPECT_TRUE(world.env.server().requests_for("/api/auth/google/calendar/consent-url").empty());
}

}  // namespace
