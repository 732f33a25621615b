/*
 * Checks how the three JSON items of a split token record are parsed and joined. Each reader
 * returns either a typed part or an error text, and assemble merges the three parts into one
 * Tokens value. The first test follows good input through to the merged record. The second pins
 * the exact error texts, positions included, and shows that the backend item may be an empty
 * object.
 */
#include "auth/token/storage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace auth::token::storage;

TEST(split_records, three_items_assemble_one_record) {
  const auto google =
      read_google_tokens(R"({"access_token":"ya29","refresh_token":"","expires_at":99})");
  // The unknown key `old` is ignored rather than rejected.
  const auto profile = read_profile(
      R"({"google_id":"g","email":"e","name":"n","avatar_url":"",)"
      R"("data_version":3,"schema_version":2,"backend_origin":"https://b.example","old":1})");
  // A null refresh token must read the same as an absent one: expected below leaves that field at
  // its default.
  const auto backend =
      read_backend_tokens(R"({"backend_access_token":"at","backend_access_expires_at":1000,)"
                          R"("backend_refresh_token":null})");
  ASSERT_TRUE(google.has_value()) << google.error();
  ASSERT_TRUE(profile.has_value()) << profile.error();
  ASSERT_TRUE(backend.has_value()) << backend.error();

  auth::token::Tokens expected;
  expected.access_token = "ya29";
  expected.expires_at = 99;
  expected.google_id = "g";
  expected.email = "e";
  expected.name = "n";
  expected.data_version = 3;
  expected.backend_access_token = "at";
  expected.backend_access_expires_at = 1000;
  expected.schema_version = 2;
  expected.backend_origin = "https://b.example";
  EXPECT_EQ(assemble(*google, *profile, *backend), expected);
  // Fields no item carries keep the record's defaults.
  const auth::token::Tokens whole = assemble(*google, *profile, *backend);
  EXPECT_EQ(whole.user_id, std::nullopt);
  EXPECT_TRUE(whole.is_active);
  EXPECT_EQ(whole.last_verified_at, 0);
}

TEST(split_records, read_by_the_stored_record_rules) {
  struct Case {
    std::string got;
    std::string expected;
  };
  // Each input must be one that is rejected, because error() is taken without a check. The column
  // tells how far reading had got: the repeated `google_id` is reported at column 28, the closing
  // quote of the second key, before its value is read, while a missing field shows only at the
  // closing brace, column 40.
  const Case cases[] = {
      {read_google_tokens(R"({"access_token":"a","refresh_token":"r"})").error(),
       "missing field `expires_at` at line 1 column 40"},
      {read_profile(R"({"google_id":"g","email":"e","name":"n"})").error(),
       "missing field `avatar_url` at line 1 column 40"},
      {read_profile(R"({"google_id":"g","google_id":"h"})").error(),
       "duplicate field `google_id` at line 1 column 28"},
      {read_profile(R"({"google_id":"g","email":"e","name":"n","avatar_url":"","data_version":-2})")
           .error(),
       "invalid value: integer `-2`, expected u64 at line 1 column 73"},
      {read_backend_tokens(R"({"backend_access_token":5})").error(),
       "invalid type: integer `5`, expected a string at line 1 column 25"},
      {read_backend_tokens(R"([])").error(),
       "invalid type: sequence, expected struct BackendTokensRecord at line 1 column 0"},
      {read_google_tokens("true").error(),
       "invalid type: boolean `true`, expected struct GoogleTokensRecord at line 1 column 4"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
  const auto empty_backend = read_backend_tokens("{}");
  ASSERT_TRUE(empty_backend.has_value());
  EXPECT_EQ(*empty_backend, BackendTokensRecord{});
}

}  // namespace
