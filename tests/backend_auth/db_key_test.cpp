// The database key against the devserver stand-in: the bound copy among the
// items, the request, and what is stored afterwards.
#include "backend_auth/db_key.h"

#include <gtest/gtest.h>

#include <string>

#include "auth/support/stand_in.h"
#include "auth/token/backend_link.h"
#include "auth/token/refresh_session.h"
#include "auth/token/storage.h"

namespace {

using backend_auth::AuthError;
using backend_auth::AuthResult;
using platform::secrets::Error;
namespace storage = auth::token::storage;
namespace session = auth::token::refresh::session;

constexpr std::string_view key_path = "/api/auth/db-key";

class DbKey : public ::testing::Test {
 protected:
  void SetUp() override {
    env.store(env.signed_in());
    Result<std::string> key = env.server().db_key(stand_in::user_id);
    ASSERT_TRUE(key.has_value());
    server_key = *key;
  }
  AuthResult<std::string> get() { return unwrap(env.run(backend_auth::get_db_key())); }
  AuthResult<std::string> fetch() { return unwrap(env.run(backend_auth::fetch_db_key())); }
  static AuthResult<std::string> unwrap(Result<AuthResult<std::string>> got) {
    EXPECT_TRUE(got.has_value()) << got.error();
    return got.has_value() ? *got : std::unexpected(AuthError::storage("task failed"));
  }
  std::size_t requests() { return env.server().requests_for(key_path).size(); }
  // The raw item as the items hold it.
  std::optional<std::string> item() {
    return env.items().peek(storage::service_name(), storage::db_key_item);
  }
  static std::string bound(std::string_view user, std::string_view key) {
    return core::json::write(storage::DbKeyItem{std::string(user), std::string(key)});
  }

  stand_in::StandIn env;
  std::string server_key;
};

TEST_F(DbKey, the_copy_of_the_signed_in_user_is_used_without_a_request) {
  env.items().put(storage::service_name(), std::string(storage::db_key_item),
                  bound(stand_in::user_id, "copied-key"));
  EXPECT_EQ(get(), "copied-key");
  EXPECT_EQ(requests(), 0U);
}

TEST_F(DbKey, a_copy_that_is_not_this_users_is_never_used) {
  const std::string copies[] = {
      bound("someone-else", "their-key"),
      "plain-legacy-key",             // no owner
      bound(stand_in::user_id, ""),   // no key
      R"({"user_id":"dev-user-1"})",  // half an item
  };
  for (const std::string& copy : copies) {
    SCOPED_TRACE(copy);
    env.items().put(storage::service_name(), std::string(storage::db_key_item), copy);
    const std::size_t before = requests();
    EXPECT_EQ(get(), server_key);
    EXPECT_EQ(requests(), before + 1);
    EXPECT_EQ(item(), bound(stand_in::user_id, server_key));
  }
}

TEST_F(DbKey, a_fetched_key_is_kept_for_the_next_call) {
  EXPECT_EQ(get(), server_key);
  EXPECT_EQ(get(), server_key);
  EXPECT_EQ(requests(), 1U);
  const auto sent = env.server().requests_for(key_path);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer " + *env.stored()->backend_access_token);
}

TEST_F(DbKey, nobody_signed_in_sends_nothing) {
  env.items().put(storage::service_name(), std::string(storage::db_key_item),
                  bound(stand_in::user_id, "copied-key"));
  auto no_user = *env.stored();
  no_user.user_id.reset();
  env.store(no_user);
  EXPECT_EQ(get(), std::unexpected(AuthError::not_logged_in()));
  ASSERT_TRUE(storage::clear().has_value());
  EXPECT_EQ(get(), std::unexpected(AuthError::not_logged_in()));
  EXPECT_EQ(fetch(), std::unexpected(AuthError::not_logged_in()));
  EXPECT_EQ(requests(), 0U);
  EXPECT_EQ(get().error().display(), "Not logged in");
}

TEST_F(DbKey, failures_store_nothing) {
  struct Case {
    std::string name;
    devserver::Scripted answer;
    AuthError error;
    bool prefix = false;  // only the start of the detail is fixed
  };
  const Case cases[] = {
      {"forbidden",
       {.status = 403},
       AuthError::network("GET /api/auth/db-key -> HTTP 403 Forbidden")},
      {"server error",
       {.status = 500, .body = R"({"dek":"x"})"},
       AuthError::network("GET /api/auth/db-key -> HTTP 500 Internal Server Error")},
      {"empty key", {.body = R"({"dek":""})"}, AuthError::storage("backend returned empty DEK")},
      {"no key",
       {.body = R"({"key":"x"})"},
       AuthError::network("error decoding response body"),
       true},
      {"key given twice",
       {.body = R"({"dek":"a","dek":"b"})"},
       AuthError::network("error decoding response body"),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env.server().queue("GET", std::string(key_path), c.answer);
    const AuthResult<std::string> got = get();
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind, c.error.kind);
    if (c.prefix) {
      EXPECT_TRUE(got.error().detail.starts_with(c.error.detail)) << got.error().detail;
    } else {
      EXPECT_EQ(got.error(), c.error);
    }
    EXPECT_EQ(item(), std::nullopt);
  }
}

TEST_F(DbKey, a_bearer_token_failure_is_passed_on) {
  auto no_tokens = *env.stored();
  no_tokens.backend_access_token.reset();
  env.store(no_tokens);
  (void)session::raise_session_generation();
  EXPECT_EQ(get(), std::unexpected(AuthError::unauthenticated("backend tokens missing")));
  EXPECT_EQ(requests(), 0U);
}

TEST_F(DbKey, a_copy_that_cannot_be_written_is_reported_and_the_key_still_returned) {
  env.items().fail_operation(
      "set", Error{Error::Kind::unavailable, "Couldn't access platform secure storage: locked"});
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(get(), server_key);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[backend_auth] get_db_key: failed to cache DEK (non-fatal): Couldn't access "
                     "platform secure storage: locked\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(item(), std::nullopt);
  // Nothing was kept, so the next call asks again.
  EXPECT_EQ(get(), server_key);
  EXPECT_EQ(requests(), 2U);
}

TEST_F(DbKey, fetching_again_asks_the_back_end_and_replaces_the_copy) {
  env.items().put(storage::service_name(), std::string(storage::db_key_item),
                  bound(stand_in::user_id, "stale-key"));
  EXPECT_EQ(fetch(), server_key);
  EXPECT_EQ(requests(), 1U);
  EXPECT_EQ(item(), bound(stand_in::user_id, server_key));
  EXPECT_EQ(get(), server_key);
  EXPECT_EQ(requests(), 1U);
}

TEST_F(DbKey, a_session_change_during_the_request_keeps_nothing) {
  // The bearer token is cached first, so the address is asked for only by the
  // key request itself, after the owner was read.
  ASSERT_TRUE(env.run(backend_auth::get_valid_access_token()).has_value());
  auth::token::backend_link::set_environment(auth::token::backend_link::Environment{
      .base_url = [url = env.server().base_url()]() -> Result<std::string> {
        (void)session::raise_session_generation();
        return url;
      },
      .clock = &env.clock(),
  });
  EXPECT_EQ(get(),
            std::unexpected(AuthError::network("session changed during database key fetch")));
  EXPECT_EQ(requests(), 1U);
  EXPECT_EQ(item(), std::nullopt);
}

TEST_F(DbKey, no_back_end_client) {
  ASSERT_TRUE(env.run(backend_auth::get_valid_access_token()).has_value());
  auth::token::backend_link::set_environment(auth::token::backend_link::Environment{
      .base_url = []() -> Result<std::string> { return error("Failed to build HTTP client: x"); },
      .clock = &env.clock()});
  EXPECT_EQ(get(), std::unexpected(AuthError::storage("Failed to build HTTP client: x")));
}

}  // namespace
