/*
 * Checks what the built-in development seed holds and how JSON text becomes users and tokens,
 * without starting a server. Seed::development() is read directly, while Seed::from_json() gives
 * either a seed or one error string, so the success tests print that error when parsing
 * unexpectedly fails. The last test runs a table of broken documents and compares the complete
 * message of each. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "devserver/devserver.h"

namespace {

using devserver::Seed;

// The socket tests send "Bearer dev-access-token", look up dev-google-1 and issue tokens for
// dev-user-1 on servers started with default options. Changing one of these values means changing
// those tests too.
TEST(devserver_seed, development_has_one_signed_in_user) {
  const Seed seed = Seed::development();
  // ASSERT stops the test here on a wrong size, so users[0] is not read out of range.
  ASSERT_EQ(seed.users.size(), 1u);
  EXPECT_EQ(seed.users[0].id, "dev-user-1");
  EXPECT_EQ(seed.users[0].google_id, "dev-google-1");
  EXPECT_TRUE(seed.users[0].is_active);
  ASSERT_EQ(seed.tokens.size(), 1u);
  EXPECT_EQ(seed.tokens[0].user_id, "dev-user-1");
  EXPECT_EQ(seed.tokens[0].access_token, "dev-access-token");
  EXPECT_EQ(seed.tokens[0].refresh_token, "dev-refresh-token");
}

// User u1 sets each field and u2 leaves out the optional ones, so explicit values and defaults are
// checked side by side. A null avatar_url becomes an empty optional, not an empty string.
TEST(devserver_seed, reads_every_field) {
  const auto seed = Seed::from_json(R"({
    "users": [
      {"id": "u1", "email": "a@x.test", "display_name": "A", "avatar_url": "http://pic/a",
       "is_active": false, "google_id": "g1", "db_key": "k1"},
      {"id": "u2", "email": "b@x.test", "display_name": "B", "avatar_url": null}
    ],
    "tokens": [{"user_id": "u2", "access_token": "at", "refresh_token": "rt",
                "access_expires_in": -5, "refresh_expires_in": 99}]
  })");
  ASSERT_TRUE(seed.has_value()) << seed.error();
  ASSERT_EQ(seed->users.size(), 2u);
  const auto& a = seed->users[0];
  EXPECT_EQ(a.id, "u1");
  EXPECT_EQ(a.email, "a@x.test");
  EXPECT_EQ(a.display_name, "A");
  EXPECT_EQ(a.avatar_url, std::optional<std::string>("http://pic/a"));
  EXPECT_FALSE(a.is_active);
  EXPECT_EQ(a.google_id, "g1");
  EXPECT_EQ(a.db_key, "k1");
  const auto& b = seed->users[1];
  EXPECT_EQ(b.avatar_url, std::nullopt);
  EXPECT_TRUE(b.is_active);  // default
  EXPECT_EQ(b.google_id, "");
  EXPECT_EQ(b.db_key, "");  // made by the server
  ASSERT_EQ(seed->tokens.size(), 1u);
  // A negative lifetime is kept as given, neither refused nor clamped to zero.
  EXPECT_EQ(seed->tokens[0].access_expires_in, -5);
  EXPECT_EQ(seed->tokens[0].refresh_expires_in, 99);
}

TEST(devserver_seed, token_lifetimes_default) {
  const auto seed = Seed::from_json(
      R"({"users": [{"id": "u", "email": "e", "display_name": "d"}],
          "tokens": [{"user_id": "u", "access_token": "a", "refresh_token": "r"}]})");
  ASSERT_TRUE(seed.has_value()) << seed.error();
  EXPECT_EQ(seed->tokens[0].access_expires_in, 3600);
  // Thirty days, 2592000 seconds.
  EXPECT_EQ(seed->tokens[0].refresh_expires_in, 30 * 24 * 3600);
}

// Both lists may be left out, and a missing list means an empty one, not an error.
TEST(devserver_seed, empty_object_is_an_empty_store) {
  const auto seed = Seed::from_json("{}");
  ASSERT_TRUE(seed.has_value()) << seed.error();
  EXPECT_TRUE(seed->users.empty());
  EXPECT_TRUE(seed->tokens.empty());
}

TEST(devserver_seed, refuses_malformed_files) {
  struct Case {
    std::string_view name;
    std::string_view json;
    std::string_view error;
  };
  constexpr std::string_view user = R"({"id": "u", "email": "e", "display_name": "d"})";
  // Left open after the comma, so each token case below appends its own "tokens" list and the
  // closing brace. User u is present so that the empty-token and lifetime cases fail on the
  // token's own fields, not on an unknown user.
  const std::string with_user = std::string(R"({"users": [)") + std::string(user) + "], ";
  const std::string unknown_user =
      with_user + R"("tokens": [{"user_id": "x", "access_token": "a", "refresh_token": "r"}]})";
  const std::string empty_token =
      with_user + R"("tokens": [{"user_id": "u", "access_token": "", "refresh_token": "r"}]})";
  const std::string bad_lifetime = with_user + R"("tokens": [{"user_id": "u", "access_token": "a",
      "refresh_token": "r", "access_expires_in": 1.5}]})";
  // Case holds string_views, so the strings built above must stay alive while the table is used. A
  // temporary std::string in a row would leave a dangling view. The index in messages such as
  // users[0] counts from zero.
  const Case cases[] = {
      {"not json", "{", "seed: not valid JSON"},
      {"not an object", "[]", "seed: must be a JSON object"},
      {"users not a list", R"({"users": {}})", "seed: \"users\" must be an array"},
      {"user not an object", R"({"users": [1]})", "seed: users[0] must be an object"},
      {"user without id", R"({"users": [{"email": "e", "display_name": "d"}]})",
       "seed: users[0]: \"id\" must be a string"},
      {"user with empty id", R"({"users": [{"id": "", "email": "e", "display_name": "d"}]})",
       "seed: users[0]: \"id\" must not be empty"},
      {"user without email", R"({"users": [{"id": "u", "display_name": "d"}]})",
       "seed: users[0]: \"email\" must be a string"},
      {"avatar not text",
       R"({"users": [{"id": "u", "email": "e", "display_name": "d", "avatar_url": 3}]})",
       "seed: users[0]: \"avatar_url\" must be a string or null"},
      {"is_active not boolean",
       R"({"users": [{"id": "u", "email": "e", "display_name": "d", "is_active": "yes"}]})",
       "seed: users[0]: \"is_active\" must be a boolean"},
      {"tokens not a list", R"({"tokens": 1})", "seed: \"tokens\" must be an array"},
      {"token for unknown user", unknown_user, "seed: tokens[0]: names the unknown user \"x\""},
      {"empty token", empty_token, "seed: tokens[0]: tokens must not be empty"},
      {"fractional lifetime", bad_lifetime,
       "seed: tokens[0]: \"access_expires_in\" must be a whole number of seconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto seed = Seed::from_json(c.json);
    // A document that is wrongly accepted ends the whole test here, because error() has nothing to
    // give when there is a value.
    ASSERT_FALSE(seed.has_value());
    EXPECT_EQ(seed.error(), c.error);
  }
}

}  // namespace
