// The Google access token against the devserver stand-in: the stored token while
// it is valid, one refresh for callers that need one at the same time, and the
// refusals that mean Google access must be connected again.
#include "auth/session/google_token.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "auth/support/log_capture.h"
#include "auth/token/refresh_session.h"
#include "auth/token/storage.h"
#include "session_world.h"

namespace {

using platform::secrets::Error;
namespace session = auth::token::refresh::session;

constexpr std::string_view google_path = "/api/auth/google/refresh-google-token";
// The stand-in's Google tokens live this long.
constexpr std::int64_t google_lifetime = 3599;

class GoogleToken : public ::testing::Test {
 protected:
  Result<std::string> token() {
    return world.env.run(auth::session::google_token::get_valid_access_token(world.context()));
  }
  std::size_t refreshes() { return world.env.server().requests_for(google_path).size(); }
  // The development user with a Google token expiring `left` seconds from now.
  auth::token::Tokens with_google_token(std::int64_t left, std::string google = "ya29.stored") {
    auth::token::Tokens tokens = world.env.signed_in();
    tokens.access_token = std::move(google);
    tokens.expires_at = world.env.now() + left;
    return tokens;
  }

  session_test::World world;
};

TEST_F(GoogleToken, the_stored_token_is_used_while_more_than_60_seconds_are_left) {
  struct Case {
    std::string name;
    std::int64_t left;
    std::string stored;
    bool refreshes;
  };
  const Case cases[] = {
      {"an hour", 3600, "ya29.stored", false},
      {"61 seconds", 61, "ya29.stored", false},
      {"60 seconds", 60, "ya29.stored", true},
      {"expired", -10, "ya29.stored", true},
      {"empty", 3600, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world.env.store(with_google_token(c.left, c.stored));
    const std::size_t before = refreshes();
    const Result<std::string> got = token();
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(refreshes() - before, c.refreshes ? 1U : 0U);
    EXPECT_EQ(*got == c.stored, !c.refreshes);
  }
}

TEST_F(GoogleToken, callers_that_need_a_refresh_together_share_one) {
  const auth::token::Tokens stored = with_google_token(0);
  world.env.store(stored);
  const std::int64_t asked_at = world.env.now();
  std::vector<core::async::JoinHandle<Result<std::string>>> callers;
  for (int i = 0; i < 8; ++i) {
    callers.push_back(world.env.runtime().spawn(
        auth::session::google_token::get_valid_access_token(world.context())));
  }
  std::set<std::string> tokens;
  for (auto& caller : callers) {
    Result<std::string> got = caller.wait();
    ASSERT_TRUE(got.has_value()) << got.error();
    tokens.insert(*got);
  }
  ASSERT_EQ(tokens.size(), 1U);
  EXPECT_EQ(refreshes(), 1U);
  const auto sent = world.env.server().requests_for(google_path);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].body, "");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer " + *stored.backend_access_token);

  // Only the Google token and its expiry changed; the expiry counts from before the request.
  const Result<auth::token::Tokens> after = world.env.stored();
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->access_token, *tokens.begin());
  EXPECT_EQ(after->expires_at, asked_at + google_lifetime);
  auth::token::Tokens rest = *after;
  rest.access_token = stored.access_token;
  rest.expires_at = stored.expires_at;
  rest.schema_version = stored.schema_version;
  rest.backend_origin = stored.backend_origin;
  EXPECT_EQ(rest, stored);
}

TEST_F(GoogleToken, the_google_lock_is_taken_before_the_back_end_refresh) {
  // Both tokens need a refresh: the Google refresh waits for the back end's inside
  // its own lock, and both requests are made once.
  auth::token::Tokens tokens = with_google_token(0);
  tokens.backend_access_expires_at = world.env.now() + 10;
  world.env.store(tokens);
  std::vector<core::async::JoinHandle<Result<std::string>>> callers;
  for (int i = 0; i < 4; ++i) {
    callers.push_back(world.env.runtime().spawn(
        auth::session::google_token::get_valid_access_token(world.context())));
  }
  for (auto& caller : callers) EXPECT_TRUE(caller.wait().has_value());
  EXPECT_EQ(refreshes(), 1U);
  EXPECT_EQ(world.env.server().requests_for("/api/auth/refresh").size(), 1U);
  EXPECT_EQ(world.env.server().requests_for(google_path)[0].header("authorization"),
            "Bearer " + *world.env.stored()->backend_access_token);
}

TEST_F(GoogleToken, refusals_and_bad_answers_leave_the_record_as_it_was) {
  struct Case {
    std::string name;
    devserver::Scripted answer;
    std::string text;
    std::vector<std::string> logged;
  };
  const Case cases[] = {
      {"no Google refresh token",
       {.status = 401, .body = R"({"code":"no_google_refresh_token"})"},
       "google_relogin_required",
       {"[auth::token] Google refresh requires re-login: no_google_refresh_token ()"}},
      {"Google access withdrawn",
       {.status = 400, .body = R"({"code":"google_refresh_revoked","message":"Token revoked"})"},
       "google_relogin_required",
       {"[auth::token] Google refresh requires re-login: google_refresh_revoked (Token revoked)"}},
      {"another code",
       {.status = 401, .body = R"({"code":"expired_session"})"},
       R"(Token refresh failed (401 Unauthorized): {"code":"expired_session"})",
       {}},
      {"not JSON",
       {.status = 502, .body = "<html>Bad Gateway</html>"},
       "Token refresh failed (502 Bad Gateway): <html>Bad Gateway</html>",
       {}},
      {"a success without the lifetime",
       {.body = R"({"google_access_token":"ya29.new"})"},
       "missing field `google_access_expires_in`",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world.env.store(with_google_token(0));
    const Result<auth::token::Tokens> before = world.env.stored();
    world.env.server().queue("POST", std::string(google_path), c.answer);
    const std::size_t mark = log_test::mark();
    EXPECT_EQ(token(), error(c.text));
    EXPECT_EQ(log_test::messages_since(mark, "[auth::token]"), c.logged);
    EXPECT_EQ(world.env.stored(), before);
  }
}

TEST_F(GoogleToken, failures_before_the_request) {
  EXPECT_EQ(token(), error("Not logged in"));

  auth::token::Tokens no_backend = with_google_token(0);
  no_backend.backend_access_token.reset();
  world.env.store(no_backend);
  EXPECT_EQ(token(), error("Backend auth required for Google refresh: Unauthenticated: backend "
                           "tokens missing"));
  EXPECT_EQ(refreshes(), 0U);

  world.env.store(with_google_token(0));
  auth::session::Context ctx = world.context();
  ctx.backend = []() -> Result<std::shared_ptr<const db::backend::BackendClient>> {
    return error("Failed to build HTTP client: no TLS");
  };
  EXPECT_EQ(world.env.run(auth::session::google_token::get_valid_access_token(std::move(ctx))),
            error("Failed to build HTTP client: no TLS"));
  EXPECT_EQ(refreshes(), 0U);
}

TEST_F(GoogleToken, a_back_end_that_cannot_be_reached) {
  world.env.store(with_google_token(0));
  auto closed = devserver::Server::start({});
  ASSERT_TRUE(closed.has_value());
  auto unreachable = db::backend::BackendClient::create({.base_url = (*closed)->base_url()});
  (*closed)->stop();
  ASSERT_TRUE(unreachable.has_value());
  world.use_back_end(*unreachable);
  const std::size_t mark = log_test::mark();
  EXPECT_EQ(token(),
            error("[NETWORK] Couldn't reach the server. Please check your internet connection."));
  const std::vector<std::string> lines = log_test::messages_since(mark, "[auth] Google refresh");
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_TRUE(
      lines[0].starts_with("[auth] Google refresh send failed: error sending request for "
                           "url (" +
                           (*closed)->base_url() + std::string(google_path) + ")"))
      << lines[0];
}

TEST_F(GoogleToken, a_new_token_that_cannot_be_stored_is_not_returned) {
  world.env.store(with_google_token(0));
  const Result<auth::token::Tokens> before = world.env.stored();
  world.env.items().fail_operation(
      "set", Error{Error::Kind::unavailable, "Couldn't access platform secure storage: locked"});
  EXPECT_EQ(token(), error("Couldn't access platform secure storage: locked"));
  EXPECT_EQ(world.env.stored(), before);
}

}  // namespace
