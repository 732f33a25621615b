/*
 * Checks the guards that judge a request by its head before its body matters: the Host header,
 * secrets in the query, the bearer token, and check_head, which joins origin, host and query
 * checks in a fixed order. Each table pairs a literal input with the expected result, and nullopt
 * stands for a header or query that is absent, which is kept apart from an empty one. The last
 * table fixes the status and the exact JSON text of the refusals, so a change of wording there is
 * a change clients can see.
 */
#include "mcp_server/http/guard.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

namespace http = mcp_server::http;
using std::nullopt;
using std::optional;
using std::string_view;

TEST(mcp_guard, host_allowed) {
  struct Case {
    optional<string_view> host;
    bool allowed;
  };
  // The match ignores letter case and nothing else. A port, a blank at either end, one letter more
  // or less, or a loopback address is refused, and so is a missing header.
  const Case cases[] = {
      {"brisvale", true},
      {"BRISVALE", true},
      {"BrisVale", true},
      {"brisvale:80", false},
      {"localhost", false},
      {"127.0.0.1", false},
      {"::1", false},
      {nullopt, false},
      {"", false},
      {" brisvale", false},
      {"brisvale ", false},
      {"brisval", false},
      {"brisvalee", false},
      {"bris\xc3\xa9vale", false},
      {"brisvale\x01", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host.value_or("(none)"));
    EXPECT_EQ(http::host_allowed(c.host), c.allowed);
  }
}

TEST(mcp_guard, query_has_secret) {
  struct Case {
    optional<string_view> query;
    bool secret;
  };
  // The query is split at "&" and the name before "=" is compared whole, without regard to case.
  // "a=1&&KEY" gives "a=1", an empty piece and "KEY", and the last one counts although it has no
  // value. Values are not looked at, so "a=token" passes.
  const Case cases[] = {
      {nullopt, false},        {"", false},          {"token=abc", true},
      {"TOKEN=abc", true},     {"Api_Key=x", true},  {"access_token", true},
      {"auth=", true},         {"a=1&key=2", true},  {"a=1&&KEY", true},
      {"tokens=1", false},     {"my_key=1", false},  {"a=token", false},
      {"a=key&b=auth", false}, {"to%6Ben=1", false},  // not percent-decoded
      {"x=1&token", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query.value_or("(none)"));
    EXPECT_EQ(http::query_has_secret(c.query), c.secret);
  }
}

TEST(mcp_guard, query_of_takes_the_text_after_the_first_question_mark) {
  EXPECT_EQ(http::query_of("/mcp"), nullopt);
  // A bare question mark gives an empty query, not an absent one. Later question marks belong to
  // the query's text.
  EXPECT_EQ(http::query_of("/mcp?"), optional<string_view>(""));
  EXPECT_EQ(http::query_of("/mcp?a=1?token=2"), optional<string_view>("a=1?token=2"));
}

TEST(mcp_guard, bearer_token) {
  struct Case {
    optional<string_view> header;
    optional<std::string> token;
  };
  // The scheme must be written "Bearer" with a blank after it, and spaces and tabs around the
  // token are dropped. A header with the scheme but no token gives an empty string, while a wrong
  // scheme, a control character or a byte outside ASCII gives nullopt. Callers can therefore tell
  // the two apart.
  const Case cases[] = {
      {"Bearer bmcp_abc", "bmcp_abc"},
      {"Bearer    bmcp_abc  ", "bmcp_abc"},
      {"Bearer \tbmcp_abc\t", "bmcp_abc"},
      {"Bearer ", ""},
      {"Bearer    ", ""},
      {"bearer bmcp_abc", nullopt},
      {"BEARER bmcp_abc", nullopt},
      {"Bearerbmcp_abc", nullopt},
      {"Basic abc", nullopt},
      {"Bearer bmcp_\xc3\xa9", nullopt},
      {"Bearer bmcp_\x01", nullopt},
      {nullopt, nullopt},
      {"", nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header.value_or("(none)"));
    EXPECT_EQ(http::bearer_token(c.header), c.token);
  }
}

TEST(mcp_guard, head_checks_in_order) {
  struct Case {
    http::RequestHead head;
    optional<string_view> code;
  };
  const Case cases[] = {
      {{.origin = nullopt, .host = "brisvale", .target = "/mcp"}, nullopt},
      // Origin comes first, whatever else is wrong, and even when empty.
      {{.origin = "", .host = "brisvale", .target = "/mcp"}, "forbidden_origin"},
      {{.origin = "http://x", .host = nullopt, .target = "/mcp?token=1"}, "forbidden_origin"},
      // Host before the query.
      {{.origin = nullopt, .host = "localhost", .target = "/mcp?token=1"}, "forbidden_host"},
      {{.origin = nullopt, .host = nullopt, .target = "/mcp"}, "forbidden_host"},
      // A second Host header, whatever the first says.
      {{.origin = nullopt, .host = "brisvale", .host_repeated = true, .target = "/mcp"},
       "forbidden_host"},
      {{.origin = "x", .host = "brisvale", .host_repeated = true, .target = "/mcp"},
       "forbidden_origin"},
      {{.origin = nullopt, .host = "brisvale", .target = "/mcp?Token=1"}, "token_in_url"},
      {{.origin = nullopt, .host = "brisvale", .target = "/mcp?tokens=1"}, nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head.target);
    const optional<http::Refusal> refusal = http::check_head(c.head);
    // Must stop the test on a mismatch, because the expected code is dereferenced below whenever
    // there is a refusal.
    ASSERT_EQ(refusal.has_value(), c.code.has_value());
    if (refusal) {
      EXPECT_EQ(refusal->code, *c.code);
    }
  }
}

TEST(mcp_guard, refusal_vocabulary) {
  struct Case {
    http::Refusal refusal;
    int status;
    string_view body;
  };
  namespace r = http::refusals;
  const Case cases[] = {
      {r::forbidden_origin, 403,
       R"({"error":"forbidden_origin","message":"Browser requests are not allowed."})"},
      {r::forbidden_host, 403, R"({"error":"forbidden_host","message":"Unexpected Host header."})"},
      {r::token_in_url, 400,
       R"({"error":"token_in_url","message":"Send the token in the Authorization header."})"},
      {r::too_many_connections, 503,
       R"({"error":"too_many_connections","message":"Too many open requests."})"},
      {r::missing_token, 401,
       R"({"error":"missing_token","message":"Authorization: Bearer <token> is required."})"},
      {r::signed_out, 401, R"({"error":"signed_out","message":"Sign in to Brisvale first."})"},
      {r::invalid_token, 401,
       R"({"error":"invalid_token","message":"The token is wrong, expired or revoked."})"},
      {r::unavailable, 503,
       R"({"error":"unavailable","message":"Brisvale could not check the token."})"},
      {r::rate_limited, 429,
       R"({"error":"rate_limited","message":"Too many calls; wait a minute."})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal.code);
    EXPECT_EQ(c.refusal.status, c.status);
    // Compared as text, so the order of the keys, error before message, is fixed too.
    EXPECT_EQ(http::refusal_body(c.refusal), c.body);
  }
}

}  // namespace
