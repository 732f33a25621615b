// Client tokens and the token check: the token's form and stored hash, the
// clock's rounding, the check's order (prefix, sign-in, cache, expiry), the
// per-user cache with its reloads and invalidation, and the unavailable store.
#include "mcp_server/auth.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "core/clock.h"
#include "core/encoding.h"
#include "mcp_server/mcp_fixture.h"

namespace {

namespace auth = mcp_server::auth;
using Kind = auth::AuthError::Kind;

std::optional<Kind> refusal_of(const auth::AuthOutcome& outcome) {
  if (outcome.has_value()) return std::nullopt;
  return outcome.error().kind;
}

TEST(mcp_auth, new_tokens_are_48_characters_of_prefix_and_base64url) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const Result<std::string> token = auth::new_token();
    ASSERT_TRUE(token.has_value()) << token.error();
    ASSERT_EQ(token->size(), 48U);
    ASSERT_TRUE(token->starts_with("bmcp_"));
    const std::string body = token->substr(5);
    EXPECT_EQ(
        body.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos)
        << *token;
    const auto bytes = core::encoding::base64url_decode(body);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), 32U);
    EXPECT_TRUE(seen.insert(*token).second) << "a token came twice";
  }
}

TEST(mcp_auth, the_hash_covers_the_whole_token_in_lower_hex) {
  // Oracle: printf '%s' TOKEN | sha256sum
  EXPECT_EQ(auth::token_hash("bmcp_AAAA"),
            "586bfdbaaebef36194de97e3237e65a05e7c51cfff742afd88f6e3e7a5270a37");
  EXPECT_EQ(auth::token_hash("bmcp_"),
            "2f240824d69daf99e7cd722c9640365e3567c10192d24dd15fd1d0fb1fd5a389");
}

TEST(mcp_auth, now_is_whole_milliseconds_and_never_before_the_epoch) {
  using std::chrono::nanoseconds;
  struct Case {
    const char* name;
    nanoseconds since_epoch;
    std::int64_t ms;
  };
  const Case cases[] = {
      {"the epoch", nanoseconds(0), 0},
      {"sub-millisecond part dropped", nanoseconds(1'500'999'999), 1'500},
      {"a date in 2026", nanoseconds(1'767'225'600'123'000'000), 1'767'225'600'123},
      {"before the epoch", nanoseconds(-2'000'000'000), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::clock::ManualClock clock(core::clock::WallTime(
        std::chrono::duration_cast<core::clock::WallTime::duration>(c.since_epoch)));
    EXPECT_EQ(auth::now_ms(clock), c.ms);
  }
}

TEST(mcp_auth, the_prefix_is_checked_before_anything_else) {
  struct Case {
    const char* token;
    bool signed_in;
    Kind kind;
    bool asks_who_is_signed_in;
  };
  const Case cases[] = {
      {"", false, Kind::invalid, false},
      {"bmcp", false, Kind::invalid, false},
      {"BMCP_AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", false, Kind::invalid, false},
      {"bmcp-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", true, Kind::invalid, false},
      {"Bearer bmcp_AAAA", true, Kind::invalid, false},
      {"bmcp_", false, Kind::signed_out, true},
      {"bmcp_AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", false, Kind::signed_out, true},
      {"bmcp_", true, Kind::invalid, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    mcp_test::McpStore store;
    if (!c.signed_in) store.fake.sign_out();
    const int asks_before = store.fake.sign_in_asks();
    EXPECT_EQ(refusal_of(auth::authenticate_blocking(store.host(), c.token)), c.kind);
    EXPECT_EQ(store.fake.sign_in_asks() > asks_before, c.asks_who_is_signed_in);
  }
}

TEST(mcp_auth, an_active_client_is_admitted_with_its_stored_scopes_and_user) {
  mcp_test::McpStore store;
  const std::string token = mcp_test::token_for('a');
  store.add_client("c1", token, {"meetings:read", "live:read"});
  store.add_client("c2", mcp_test::token_for('b'), {"modes:write"});

  const auth::AuthOutcome admitted = auth::authenticate_blocking(store.host(), token);
  ASSERT_TRUE(admitted.has_value());
  EXPECT_EQ(admitted->id, "c1");
  EXPECT_EQ(admitted->name, "Client");
  EXPECT_EQ(admitted->scopes, (std::vector<std::string>{"meetings:read", "live:read"}));
  EXPECT_EQ(admitted->user, "alice");
  // A token one character off is unknown.
  EXPECT_EQ(refusal_of(auth::authenticate_blocking(store.host(), token.substr(0, 47) + "b")),
            Kind::invalid);
}

TEST(mcp_auth, a_client_is_valid_strictly_before_its_expiry) {
  mcp_test::McpStore store;
  const std::string token = mcp_test::token_for('e');
  store.add_client("c1", token, {"meetings:read"}, store.now() + 1'000);

  store.advance_ms(999);
  EXPECT_TRUE(auth::authenticate_blocking(store.host(), token).has_value());
  store.advance_ms(1);  // the expiry instant, answered from the filled cache
  EXPECT_EQ(refusal_of(auth::authenticate_blocking(store.host(), token)), Kind::invalid);
  auth::invalidate();  // a reload does not bring it back
  EXPECT_EQ(refusal_of(auth::authenticate_blocking(store.host(), token)), Kind::invalid);
}

TEST(mcp_auth, the_cache_answers_until_it_is_invalidated) {
  mcp_test::McpStore store;
  const std::string token = mcp_test::token_for('c');
  store.add_client("c1", token);
  ASSERT_TRUE(auth::authenticate_blocking(store.host(), token).has_value());

  // Changed behind the cache's back: still admitted from the cache...
  store.exec("UPDATE mcp_clients SET revoked_at = 1, scopes = '[\"live:read\"]'");
  EXPECT_TRUE(auth::authenticate_blocking(store.host(), token).has_value());
  // ...until the cache is emptied and the check reads the clients again.
  auth::invalidate();
  EXPECT_EQ(refusal_of(auth::authenticate_blocking(store.host(), token)), Kind::invalid);
}

TEST(mcp_auth, another_user_reloads_the_cache_with_that_user_s_clients) {
  mcp_test::McpStore store;
  const std::string alices = mcp_test::token_for('a');
  store.add_client("alice-client", alices);
  ASSERT_TRUE(auth::authenticate_blocking(store.host(), alices).has_value());

  store.fake.sign_in("bob", "bob-key");
  EXPECT_EQ(refusal_of(auth::authenticate_blocking(store.host(), alices)), Kind::invalid);
  const std::string bobs = mcp_test::token_for('b');
  store.add_client("bob-client", bobs);
  auth::invalidate();
  const auth::AuthOutcome bob = auth::authenticate_blocking(store.host(), bobs);
  ASSERT_TRUE(bob.has_value());
  EXPECT_EQ(bob->id, "bob-client");
  EXPECT_EQ(bob->user, "bob");

  store.fake.sign_in("alice", "alice-key");
  const auth::AuthOutcome alice = auth::authenticate_blocking(store.host(), alices);
  ASSERT_TRUE(alice.has_value());
  EXPECT_EQ(alice->user, "alice");
  EXPECT_EQ(refusal_of(auth::authenticate_blocking(store.host(), bobs)), Kind::invalid);
}

TEST(mcp_auth, an_unreadable_store_is_unavailable_and_keeps_the_cache) {
  mcp_test::McpStore store;
  const std::string token = mcp_test::token_for('u');
  store.add_client("c1", token);
  ASSERT_TRUE(auth::authenticate_blocking(store.host(), token).has_value());

  // The database can no longer be opened: no cached connection, no key anywhere.
  db::user_db::connection::invalidate_user_read_conn();
  {
    std::lock_guard lock(store.fake.keychain().mutex);
    store.fake.keychain().keys.clear();
  }
  // A filled cache still answers.
  EXPECT_TRUE(auth::authenticate_blocking(store.host(), token).has_value());

  auth::invalidate();
  const auth::AuthOutcome refused = auth::authenticate_blocking(store.host(), token);
  ASSERT_EQ(refusal_of(refused), Kind::unavailable);
  EXPECT_FALSE(refused.error().cause.empty());
  // Every check that needs the reload tries it again.
  EXPECT_EQ(refusal_of(auth::authenticate_blocking(store.host(), token)), Kind::unavailable);

  // Once the key is back, the next check reloads.
  store.fake.sign_in("alice", "alice-key");
  EXPECT_TRUE(auth::authenticate_blocking(store.host(), token).has_value());
}

TEST(mcp_auth, a_stored_scope_list_that_is_not_a_list_admits_with_no_scopes) {
  mcp_test::McpStore store;
  const std::string token = mcp_test::token_for('s');
  store.add_client("c1", token);
  store.exec("UPDATE mcp_clients SET scopes = 'meetings:read'");
  const auth::AuthOutcome admitted = auth::authenticate_blocking(store.host(), token);
  ASSERT_TRUE(admitted.has_value());
  EXPECT_TRUE(admitted->scopes.empty());
}

}  // namespace
