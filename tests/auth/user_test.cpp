/*
 * Checks how a `UserProfile` is cut out of a stored `Tokens` record, and which JSON it is written
 * as and read from. Two tests go from record to profile to text with `from_tokens` and
 * `core::json::write`; the last goes the other way with `read_text`, over a table of accepted and
 * rejected inputs.
 */
#include "auth/user.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "auth/token.h"
#include "core/json.h"

namespace {

using auth::user::UserProfile;

// The back-end token is set so that the exact JSON below also proves it does not leave with the
// profile.
TEST(user_profile, copies_the_profile_fields_of_the_record) {
  auth::token::Tokens t;
  t.user_id = "u-1";
  t.google_id = "g-1";
  t.email = "ann@example.com";
  t.name = "Ann";
  t.avatar_url = "https://img.example/a.png";
  t.backend_access_token = "secret";
  const UserProfile profile = UserProfile::from_tokens(t);
  EXPECT_EQ(profile,
            (UserProfile{"u-1", "g-1", "ann@example.com", "Ann", "https://img.example/a.png"}));
  EXPECT_EQ(core::json::write(profile),
            R"({"id":"u-1","google_id":"g-1","email":"ann@example.com","name":"Ann",)"
            R"("avatar_url":"https://img.example/a.png"})");
}

// A missing id stays visible as null, while texts that were never set become empty strings.
TEST(user_profile, a_record_without_user_id_gives_a_null_id) {
  auth::token::Tokens t;
  t.email = "e";
  const UserProfile profile = UserProfile::from_tokens(t);
  EXPECT_EQ(profile.id, std::nullopt);
  EXPECT_EQ(core::json::write(profile),
            R"({"id":null,"google_id":"","email":"e","name":"","avatar_url":""})");
}

TEST(user_profile, reads_an_argument_as_object_or_array) {
  struct Case {
    std::string name;
    std::string json;
    Result<UserProfile> expected;
  };
  // The order of these values is the field order, which the array form follows too.
  const UserProfile with_id{"u", "g", "e", "n", "a"};
  const UserProfile without_id{std::nullopt, "g", "e", "n", "a"};
  // An object may leave out `id`, but an array must hold its place with null, since four elements
  // are one too few. The error texts carry no line and column here.
  const Case cases[] = {
      {"object", R"({"id":"u","google_id":"g","email":"e","name":"n","avatar_url":"a"})", with_id},
      {"object, keys in another order, unknown key",
       R"({"avatar_url":"a","name":"n","extra":1,"email":"e","google_id":"g","id":"u"})", with_id},
      {"id missing", R"({"google_id":"g","email":"e","name":"n","avatar_url":"a"})", without_id},
      {"id null", R"({"id":null,"google_id":"g","email":"e","name":"n","avatar_url":"a"})",
       without_id},
      {"array", R"(["u","g","e","n","a"])", with_id},
      {"array with null id", R"([null,"g","e","n","a"])", without_id},
      {"email missing", R"({"id":"u","google_id":"g","name":"n","avatar_url":"a"})",
       error("missing field `email`")},
      {"name twice", R"({"google_id":"g","email":"e","name":"n","name":"m","avatar_url":"a"})",
       error("duplicate field `name`")},
      {"array one short", R"(["u","g","e","n"])",
       error("invalid length 4, expected struct UserProfile with 5 elements")},
      {"array one long", R"(["u","g","e","n","a","x"])",
       error("invalid length 6, expected fewer elements in array")},
      {"number for a text", R"({"google_id":1,"email":"e","name":"n","avatar_url":"a"})",
       error("invalid type: integer `1`, expected a string")},
      {"not a record", R"("u")", error("invalid type: string \"u\", expected struct UserProfile")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares whole results, so one line covers both profiles and error texts.
    EXPECT_EQ(core::json::read_text<UserProfile>(c.json), c.expected);
  }
}

}  // namespace
