/*
 * Pins the text and arithmetic of `auth::token`: the JSON form of a `Tokens` record, the margin
 * before an expiry, saturating time sums, the choice of back-end address and the wording of
 * back-end failures. The JSON tests start from a helper record or from literal text, pass it
 * through `to_json` or `from_json`, and compare records or exact error strings. The tests with
 * many inputs run tables of cases, with a `SCOPED_TRACE` per row so that a failure names its row.
 * The tests share no mutable state; the address test builds a new `FakeEnv` for each row.
 */
#include "auth/token.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "core/env.h"

namespace {

using auth::token::Tokens;

// A record as a back-end sign-in leaves it: every optional absent, the Google
// texts empty.
Tokens signed_in_through_the_back_end() {
  // Fields not assigned here keep the defaults of `Tokens`, so the expected JSON of the first test
  // also pins those defaults, such as `is_active` being true and `expires_at` being 0.
  Tokens t;
  t.email = "ann@example.com";
  t.name = "Ann Lee";
  t.data_version = 1;
  t.last_cloud_sync_at = 1'767'225'600;
  t.last_verified_at = 1'767'225'600;
  t.schema_version = 2;
  return t;
}

// The expected text is compact and complete, so a renamed, moved or added key fails here. An
// absent optional is written as null, while a plain text that is empty is written as an empty
// string: `user_id` gives null but `google_id` gives "". Both forms must survive the way back.
TEST(tokens_json, writes_every_key_in_order_and_reads_back_equal) {
  const Tokens record = signed_in_through_the_back_end();
  const std::string text = auth::token::to_json(record);
  EXPECT_EQ(text, R"({"access_token":"","refresh_token":"","expires_at":0,"google_id":"",)"
                  R"("email":"ann@example.com","name":"Ann Lee","avatar_url":"","data_version":1,)"
                  R"("last_cloud_sync_at":1767225600,"user_id":null,"is_active":true,)"
                  R"("last_verified_at":1767225600,"backend_access_token":null,)"
                  R"("backend_access_expires_at":0,"backend_refresh_token":null,)"
                  R"("backend_refresh_expires_at":0,"schema_version":2,"backend_origin":null})");
  const Result<Tokens> back = auth::token::from_json(text);
  // Stops the test here on a failed read, because the next line dereferences the result.
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, record);
}

// Integer fields get the limits of their types so that a detour through floating point would show:
// 18446744073709551615, the largest u64, has no exact double. Every optional text is filled, which
// is the half the previous test leaves as null.
TEST(tokens_json, a_full_record_reads_back_equal) {
  Tokens t = signed_in_through_the_back_end();
  t.access_token = "ya29.g";
  t.refresh_token = "1//r";
  t.expires_at = std::numeric_limits<std::int64_t>::min();
  t.google_id = "1093";
  t.avatar_url = "https://img.example/a.png";
  t.data_version = std::numeric_limits<std::uint64_t>::max();
  t.user_id = "u-7";
  t.is_active = false;
  t.backend_access_token = "at";
  t.backend_access_expires_at = std::numeric_limits<std::int64_t>::max();
  // Quotes must be escaped on writing and decoded on reading, and a character outside ASCII must
  // come back unchanged.
  t.backend_refresh_token = "rt \"quoted\" \u00e9";
  t.backend_refresh_expires_at = -1;
  t.schema_version = std::numeric_limits<std::uint32_t>::max();
  t.backend_origin = "http://127.0.0.1:4010";
  const Result<Tokens> back = auth::token::from_json(auth::token::to_json(t));
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, t);
}

// The seven keys from `access_token` to `avatar_url` are required and present; the eleven that
// follow them in the written order are left out. A record without those later keys must still
// load, with zeros for numbers and nothing for optionals.
TEST(tokens_json, missing_later_keys_take_their_defaults) {
  const Result<Tokens> read = auth::token::from_json(
      R"({"access_token":"","refresh_token":"","expires_at":0,"google_id":"","email":"e",)"
      R"("name":"n","avatar_url":""})");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->data_version, 0u);
  EXPECT_EQ(read->last_cloud_sync_at, 0);
  EXPECT_EQ(read->user_id, std::nullopt);
  // The one default that is not zero or absent: a record that lacks the key counts as active.
  EXPECT_TRUE(read->is_active);
  EXPECT_EQ(read->last_verified_at, 0);
  EXPECT_EQ(read->backend_access_token, std::nullopt);
  EXPECT_EQ(read->backend_refresh_expires_at, 0);
  EXPECT_EQ(read->schema_version, 0u);
  EXPECT_EQ(read->backend_origin, std::nullopt);
}

// The unknown key stands first with a nested object and comes again later with a string. The
// reader has to step over a whole nested value to find the next key, and its check for repeated
// keys must not apply to names it does not know.
TEST(tokens_json, unknown_keys_are_skipped_and_not_kept) {
  const Result<Tokens> read = auth::token::from_json(
      R"({"future":{"nested":[1,2,{"x":null}]},"access_token":"","refresh_token":"",)"
      R"("expires_at":0,"google_id":"","email":"e","name":"n","avatar_url":"",)"
      R"("future":"twice is fine for an unknown key","user_id":null,"schema_version":2})");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->user_id, std::nullopt);
  // `Tokens` has no place for unknown keys, so writing the record again drops them.
  EXPECT_EQ(auth::token::to_json(*read).find("future"), std::string::npos);
}

TEST(tokens_json, keys_match_after_their_escapes_are_decoded) {
  const Result<Tokens> read = auth::token::from_json(
      R"({"access_token":"","refresh_token":"","expires_at":0,"google_id":"",)"
      R"("em\u0061il":"e","name":"n","avatar_url":""})");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->email, "e");
  // Case matters: "Email" is an unknown key, so `email` is missing.
  EXPECT_EQ(auth::token::from_json(R"({"access_token":"","refresh_token":"","expires_at":0,)"
                                   R"("google_id":"","Email":"e","name":"n","avatar_url":""})")
                .error(),
            "missing field `email` at line 1 column 107");
}

// Each malformed record fails with the reader's text and the position where a
// streaming reader stands: after the closing brace for a missing key, after the
// repeated key, after a scalar value, at the start of a container value.
TEST(tokens_json, malformed_records_fail_with_the_exact_text) {
  struct Case {
    std::string name;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"missing email",
       R"({"access_token":"","refresh_token":"","expires_at":0,"google_id":"","name":"n",)"
       R"("avatar_url":""})",
       "missing field `email` at line 1 column 95"},
      {"empty object: the first missing key of the table", "{}",
       "missing field `access_token` at line 1 column 2"},
      {"missing key of a pretty-printed record",
       "{\n  \"access_token\": \"\",\n  \"refresh_token\": \"\",\n  \"expires_at\": 0,\n"
       "  \"google_id\": \"\",\n  \"email\": \"e\",\n  \"name\": \"n\"\n}",
       "missing field `avatar_url` at line 8 column 1"},
      {"repeated name; the later value does not replace the earlier one",
       R"({"name":"a","access_token":"","refresh_token":"","expires_at":0,"google_id":"",)"
       R"("email":"e","name":"n","avatar_url":""})",
       "duplicate field `name` at line 1 column 97"},
      {"repeated key written with an escape", R"({"email":"a","em\u0061il":"b"})",
       "duplicate field `email` at line 1 column 25"},
      {"number for a text",
       R"({"access_token":"","refresh_token":"","expires_at":0,"google_id":"","email":5,)"
       R"("name":"n","avatar_url":""})",
       "invalid type: integer `5`, expected a string at line 1 column 77"},
      {"null for a required text",
       R"({"access_token":"","refresh_token":"","expires_at":0,"google_id":"","email":"e",)"
       R"("name":null,"avatar_url":""})",
       "invalid type: null, expected a string at line 1 column 91"},
      {"negative data_version",
       R"({"access_token":"","refresh_token":"","expires_at":0,"google_id":"","email":"e",)"
       R"("name":"n","avatar_url":"","data_version":-1})",
       "invalid value: integer `-1`, expected u64 at line 1 column 124"},
      {"schema_version past 32 bits",
       R"({"access_token":"","refresh_token":"","expires_at":0,"google_id":"","email":"e",)"
       R"("name":"n","avatar_url":"","schema_version":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 134"},
      {"fraction for a time",
       R"({"access_token":"","refresh_token":"","expires_at":1.5,"google_id":"","email":"e",)"
       R"("name":"n","avatar_url":""})",
       "invalid type: floating point `1.5`, expected i64 at line 1 column 54"},
      {"text for a boolean",
       R"({"access_token":"","refresh_token":"","expires_at":0,"google_id":"","email":"e",)"
       R"("name":"n","avatar_url":"","is_active":"yes"})",
       "invalid type: string \"yes\", expected a boolean at line 1 column 124"},
      {"number for an optional text",
       R"({"access_token":"","refresh_token":"","expires_at":0,"google_id":"","email":"e",)"
       R"("name":"n","avatar_url":"","user_id":7})",
       "invalid type: integer `7`, expected a string at line 1 column 118"},
      {"array for an optional text",
       R"({"access_token":"","refresh_token":"","expires_at":0,"google_id":"","email":"e",)"
       R"("name":"n","avatar_url":"","backend_origin":[]})",
       "invalid type: sequence, expected a string at line 1 column 124"},
      {"the first fault in text order wins over a missing key", R"({"name":5})",
       "invalid type: integer `5`, expected a string at line 1 column 9"},
      {"an array is not a record", "[]",
       "invalid type: sequence, expected struct Tokens at line 1 column 0"},
      {"a string is not a record", R"("x")",
       "invalid type: string \"x\", expected struct Tokens at line 1 column 3"},
      {"text after the record",
       R"({"access_token":"","refresh_token":"","expires_at":0,"google_id":"","email":"e",)"
       R"("name":"n","avatar_url":""} x)",
       "trailing characters at line 1 column 109"},
      {"cut short", R"({"access_token":)", "EOF while parsing a value at line 1 column 16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<Tokens> read = auth::token::from_json(c.text);
    // Only a failed read holds an error text, so the comparison below must not run after a
    // success.
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), c.error);
  }
}

// A token counts as valid only with more than 60 seconds left: at 1000 an expiry of 1061 is valid
// and 1060 is not.
TEST(token_times, validity_keeps_a_sixty_second_margin_without_overflow) {
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::int64_t now;
    std::int64_t expiry;
    bool valid;
  };
  // The rows at the limits of the type catch plain arithmetic: `now + 60` overflows when now is
  // the maximum, and `expiry - 60` overflows when the expiry is the minimum. The rows with `min +
  // 61` and `min + 60` check that the margin is still exact there. The last row has 61 seconds
  // left across zero.
  const Case cases[] = {
      {1000, 1061, true},     {1000, 1060, false}, {1000, 1000, false}, {1000, 0, false},
      {0, max, true},         {max, max, false},   {min, min, false},   {min, min + 61, true},
      {min, min + 60, false}, {-5, 56, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.now) + " " + std::to_string(c.expiry));
    EXPECT_EQ(auth::token::is_valid_at(c.now, c.expiry), c.valid);
  }
}

// A lifetime comes from outside and may be any 64-bit number, so adding it to the clock must stop
// at the limits of the type instead of overflowing.
TEST(token_times, lifetimes_from_the_back_end_saturate) {
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::int64_t now;
    std::int64_t lifetime;
    std::int64_t expiry;
  };
  // A negative lifetime is added as it is, so 1000 and -10 give 990. The sum stops at a limit only
  // when it would pass it: 1000 plus the minimum still fits and gives `min + 1000`, while -1000
  // plus the minimum stays at the minimum.
  const Case cases[] = {
      {1000, 3600, 4600}, {1000, -10, 990},  {1000, max, max}, {1000, min, min + 1000},
      {-1000, min, min},  {max - 1, 2, max}, {0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.now) + " + " + std::to_string(c.lifetime));
    EXPECT_EQ(auth::token::expiry_after(c.now, c.lifetime), c.expiry);
  }
  // Subtracting a positive number can pass only the lower limit and subtracting a negative one
  // only the upper limit, so both directions are checked, followed by a plain result below zero.
  EXPECT_EQ(auth::token::saturating_sub(min, 1), min);
  EXPECT_EQ(auth::token::saturating_sub(max, -1), max);
  EXPECT_EQ(auth::token::saturating_sub(5, 7), -2);
  // A hostile lifetime never makes a token valid forever by wrapping around.
  EXPECT_FALSE(auth::token::is_valid_at(1000, auth::token::expiry_after(1000, -max)));
}

// `configured_backend_url` returns the chosen address as written, and `current_backend_url`
// returns the same choice without trailing slashes, so two spellings of one address compare equal.
TEST(backend_url, development_override_and_normalisation) {
  const std::string builtin(auth::token::builtin_backend_url);
  struct Case {
    std::string name;
    std::optional<std::string> backend_url;  // nothing: unset
    bool dev_build;
    std::string configured;
    std::string current;
  };
  // The variable counts only in a development build and only when it is valid UTF-8; the byte 0xff
  // cannot occur in UTF-8, so that row falls back to the built-in address. An empty value is still
  // a choice and does not fall back. The rows that expect `builtin` in both columns also require
  // the built-in address to have no trailing slash.
  const Case cases[] = {
      {"dev build, address with slash", "http://127.0.0.1:4010/", true, "http://127.0.0.1:4010/",
       "http://127.0.0.1:4010"},
      {"dev build, same address without slash", "http://127.0.0.1:4010", true,
       "http://127.0.0.1:4010", "http://127.0.0.1:4010"},
      {"every trailing slash goes", "http://h//", true, "http://h//", "http://h"},
      {"empty value counts as set", "", true, "", ""},
      {"only slashes", "///", true, "///", ""},
      {"not valid UTF-8", std::string("http://h/\xff"), true, builtin, builtin},
      {"unset", std::nullopt, true, builtin, builtin},
      {"release build ignores it", "http://127.0.0.1:4010/", false, builtin, builtin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::env::FakeEnv env;
    // Unset and empty are different inputs, so the variable is left out altogether when the row
    // has no value.
    if (c.backend_url) env.set("BACKEND_URL", *c.backend_url);
    EXPECT_EQ(auth::token::configured_backend_url(env, c.dev_build), c.configured);
    EXPECT_EQ(auth::token::current_backend_url(env, c.dev_build), c.current);
  }
  EXPECT_TRUE(auth::token::builtin_backend_url.starts_with("https://"));
}

// The text has the form "Backend <operation> failed (<status> <reason>): <detail> [<code>]", and
// the bracketed part appears only when the body could be read as an error object.
TEST(backend_error, names_the_request_status_reason_and_code) {
  struct Case {
    std::string operation;
    int status;
    std::string body;
    std::string text;
  };
  // A present `message` is the detail even when it is empty, and null counts as absent. Without
  // one, `error` or `code` serves, and for `{}` the body itself does, with empty brackets. A body
  // that is no such object is quoted verbatim without brackets: HTML, an array, a code that is a
  // number, a repeated key or text after the object. A status with no known reason, such as 599,
  // gets a placeholder.
  const Case cases[] = {
      {"/api/auth/google/exchange", 400, R"({"code":"invalid_grant","message":"Code expired"})",
       "Backend /api/auth/google/exchange failed (400 Bad Request): Code expired [invalid_grant]"},
      {"/api/auth/google/exchange", 400, R"({"code":"invalid_grant"})",
       "Backend /api/auth/google/exchange failed (400 Bad Request): invalid_grant [invalid_grant]"},
      {"/api/auth/web/exchange", 401, R"({"error":"nope"})",
       "Backend /api/auth/web/exchange failed (401 Unauthorized): nope []"},
      {"/api/auth/web/exchange", 401, "{}",
       "Backend /api/auth/web/exchange failed (401 Unauthorized): {} []"},
      {"/api/auth/microsoft/consent-url", 502, "<html><body>Bad gateway</body></html>",
       "Backend /api/auth/microsoft/consent-url failed (502 Bad Gateway): "
       "<html><body>Bad gateway</body></html>"},
      {"/api/auth/web/exchange", 400, R"({"code":42,"message":"x"})",
       R"(Backend /api/auth/web/exchange failed (400 Bad Request): {"code":42,"message":"x"})"},
      {"/api/auth/web/exchange", 400, R"({"message":"","code":"c"})",
       "Backend /api/auth/web/exchange failed (400 Bad Request):  [c]"},
      {"/api/auth/web/exchange", 400, R"({"code":null,"message":null,"error":"e","x":[1]})",
       "Backend /api/auth/web/exchange failed (400 Bad Request): e []"},
      {"/api/auth/web/exchange", 409, R"({"code":"a","code":"b"})",
       R"(Backend /api/auth/web/exchange failed (409 Conflict): {"code":"a","code":"b"})"},
      {"/api/auth/web/exchange", 400, R"({"message":"m"} extra)",
       R"(Backend /api/auth/web/exchange failed (400 Bad Request): {"message":"m"} extra)"},
      {"/api/auth/web/exchange", 400, R"(["c","m","e"])",
       R"(Backend /api/auth/web/exchange failed (400 Bad Request): ["c","m","e"])"},
      {"/api/auth/web/exchange", 599, "",
       "Backend /api/auth/web/exchange failed (599 <unknown status code>): "},
  };
  for (const Case& c : cases) {
    // The body names the row because several rows share the same operation and status.
    SCOPED_TRACE(c.body);
    EXPECT_EQ(auth::token::backend_error(c.operation, c.status, c.body), c.text);
  }
}

}  // namespace
