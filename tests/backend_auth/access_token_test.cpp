// The back-end bearer token against the devserver stand-in: the cache, the
// stored record and the single-flight refresh, with the process's items in a
// fake store and token times on a manual clock.
#include "backend_auth/access_token.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "auth/support/stand_in.h"
#include "auth/token/backend_link.h"
#include "auth/token/refresh_session.h"
#include "auth/token/storage.h"
#include "auth/token/storage_secret.h"
#include "core/async_deadline.h"
#include "db/backend/backend.h"
#include "support/fake_store.h"

namespace {

using backend_auth::AuthError;
using backend_auth::AuthResult;
using platform::secrets::Error;
namespace session = auth::token::refresh::session;

constexpr std::string_view refresh_path = "/api/auth/refresh";

class AccessToken : public ::testing::Test {
 protected:
  // There are two layers of failure: the outer result says whether the task ran at all, the inner
  // one is the answer of the call. A failed task is recorded as a test failure and turned into a
  // storage error, so the caller still gets a value it can compare.
  AuthResult<std::string> token() {
    Result<AuthResult<std::string>> got = env.run(backend_auth::get_valid_access_token());
    EXPECT_TRUE(got.has_value()) << got.error();
    return got.has_value() ? *got : std::unexpected(AuthError::storage("task failed"));
  }
  // The bearer token as a back-end request sees it.
  std::string bearer_text() {
    // Goes through the client, so errors arrive as their display text, such as "[AUTH_401] refresh
    // expired". The "token " prefix keeps a token from being mistaken for an error.
    Result<std::string> got = env.run(env.client()->access_token());
    return got.has_value() ? "token " + *got : got.error();
  }
  // Counts the refresh requests the server has received so far, so tests with several cases
  // compare against a count taken before the call.
  std::size_t refreshes() { return env.server().requests_for(refresh_path).size(); }

  stand_in::StandIn env;
};

// The margin is strict: with 61 seconds left the stored token is handed out, with 60 it is
// refreshed first.
TEST_F(AccessToken, a_token_is_used_while_more_than_60_seconds_are_left) {
  struct Case {
    std::int64_t seconds_left;
    bool refreshes;
  };
  const Case cases[] = {{3600, false}, {61, false}, {60, true},
                        {59, true},    {0, true},   {-500, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds_left);
    const auth::token::Tokens stored = env.signed_in(std::chrono::seconds(c.seconds_left));
    // Storing a record is not enough between rows, because a token cached by the previous row
    // could still be served. Raising the generation makes that entry unusable and forces a read of
    // this record.
    env.store(stored);
    (void)session::raise_session_generation();
    const std::size_t before = refreshes();
    const AuthResult<std::string> got = token();
    ASSERT_TRUE(got.has_value()) << got.error().display();
    EXPECT_EQ(refreshes() - before, c.refreshes ? 1U : 0U);
    // The stored token must come back exactly when no refresh was sent, and a different one
    // otherwise.
    EXPECT_EQ(*got == *stored.backend_access_token, !c.refreshes);
  }
}

// With 30 seconds left each caller finds a token that needs a refresh. The first refresh has to
// serve them all, because a refresh token is spent by its use and a second request with it would
// be refused.
TEST_F(AccessToken, a_hundred_callers_share_one_refresh) {
  const auth::token::Tokens stored = env.signed_in(std::chrono::seconds(30));
  env.store(stored);
  std::vector<core::async::JoinHandle<AuthResult<std::string>>> callers;
  // The tasks are all started before any is waited for, so that they can overlap.
  for (int i = 0; i < 100; ++i)
    callers.push_back(env.runtime().spawn(backend_auth::get_valid_access_token()));
  // A set keeps one copy of equal tokens, so a size of 1 means that all hundred callers got the
  // same one.
  std::set<std::string> tokens;
  for (auto& caller : callers) {
    Result<AuthResult<std::string>> got = caller.wait();
    ASSERT_TRUE(got.has_value()) << got.error();
    ASSERT_TRUE(got->has_value()) << got->error().display();
    tokens.insert(**got);
  }
  EXPECT_EQ(refreshes(), 1U);
  ASSERT_EQ(tokens.size(), 1U);
  const std::string fresh = *tokens.begin();
  EXPECT_NE(fresh, *stored.backend_access_token);

  const auto sent = env.server().requests_for(refresh_path);
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0].method, "POST");
  // The request is authorised by the refresh token in its body; the expiring access token is not
  // sent along.
  EXPECT_EQ(sent[0].header("authorization"), std::nullopt);
  // Only the start of the body is compared, because a device id may follow the refresh token if an
  // earlier test has set one.
  EXPECT_TRUE(
      sent[0].body.starts_with(R"({"refresh_token":")" + *stored.backend_refresh_token + "\""))
      << sent[0].body;

  const Result<auth::token::Tokens> after = env.stored();
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->backend_access_token, fresh);
  EXPECT_NE(after->backend_refresh_token, stored.backend_refresh_token);
  // The stand-in issues an hour, counted from the manual clock's now.
  EXPECT_GT(after->backend_access_expires_at, env.now() + 3500);
  // An hour is 3600 seconds; the lower bound of 3500 above leaves some slack.
  EXPECT_LE(after->backend_access_expires_at, env.now() + 3600);
  EXPECT_GT(after->backend_refresh_expires_at, env.now() + 29 * 24 * 3600);
  // The rest of the record is as it was.
  auth::token::Tokens rest = *after;
  // Copies the fields a refresh may change back from the old record, so that the single comparison
  // below covers all the others.
  rest.backend_access_token = stored.backend_access_token;
  rest.backend_access_expires_at = stored.backend_access_expires_at;
  rest.backend_refresh_token = stored.backend_refresh_token;
  rest.backend_refresh_expires_at = stored.backend_refresh_expires_at;
  rest.schema_version = stored.schema_version;
  rest.backend_origin = stored.backend_origin;
  EXPECT_EQ(rest, stored);
  // The new token is cached: the next caller reads nothing.
  const std::size_t reads = env.items().count("get");
  // The count of "get" operations on the store must stay the same, which shows that the answer
  // came from the cache and not from the stored record.
  EXPECT_EQ(token(), fresh);
  EXPECT_EQ(env.items().count("get"), reads);
}

// A 401 answer to the refresh removes both back-end tokens and sets their expiries to 0, but keeps
// the account data and the other access token.
TEST_F(AccessToken, a_refused_refresh_ends_the_back_end_half_of_the_sign_in) {
  struct Case {
    std::string name;
    std::optional<devserver::Scripted> answer;  // none: the stand-in's own refusal
    std::string refresh_token;
    std::string text;
  };
  // The text after "[AUTH_401] " is the `code` of the body, and it stays empty when the body is
  // empty or has no code. The last row queues no answer, so the server itself rejects a refresh
  // token it never issued.
  const Case cases[] = {
      {"scripted code", devserver::Scripted{.status = 401, .body = R"({"code":"refresh_revoked"})"},
       "", "[AUTH_401] refresh_revoked"},
      {"empty body", devserver::Scripted{.status = 401}, "", "[AUTH_401] "},
      {"body without code", devserver::Scripted{.status = 401, .body = R"({"error":"no"})"}, "",
       "[AUTH_401] "},
      {"unknown refresh token", std::nullopt, "not-a-token", "[AUTH_401] invalid_refresh_token"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auth::token::Tokens stored = env.signed_in(std::chrono::seconds(0));
    // An empty text in the row keeps the valid refresh token that `signed_in` supplied.
    if (!c.refresh_token.empty()) stored.backend_refresh_token = c.refresh_token;
    env.store(stored);
    if (c.answer) env.server().queue("POST", std::string(refresh_path), *c.answer);
    EXPECT_EQ(bearer_text(), c.text);

    const Result<auth::token::Tokens> after = env.stored();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->backend_access_token, std::nullopt);
    EXPECT_EQ(after->backend_access_expires_at, 0);
    EXPECT_EQ(after->backend_refresh_token, std::nullopt);
    EXPECT_EQ(after->backend_refresh_expires_at, 0);
    EXPECT_EQ(after->access_token, stored.access_token);
    EXPECT_EQ(after->user_id, stored.user_id);
    EXPECT_EQ(after->email, stored.email);
    // With the tokens gone, nothing is sent any more.
    const std::size_t before = refreshes();
    // The stored record now lacks its access token, so the call fails before any request is made
    // and the error text changes accordingly.
    EXPECT_EQ(bearer_text(), "[AUTH_401] backend tokens missing");
    EXPECT_EQ(refreshes(), before);
  }
}

// The generation is read before the request and has to be the same when the answer arrives.
// Otherwise the new tokens belong to a session that has ended, and storing them would bring it
// back.
TEST_F(AccessToken, a_session_change_during_the_refresh_stores_nothing) {
  env.store(env.signed_in(std::chrono::seconds(10)));
  const Result<auth::token::Tokens> saved = env.stored();
  // The back end's address is taken after the generation was read and before the
  // request goes out: a sign-out at that moment.
  auth::token::backend_link::set_environment(auth::token::backend_link::Environment{
      .base_url = [url = env.server().base_url()]() -> Result<std::string> {
        (void)session::raise_session_generation();
        // Runs inside the refresh itself, which places the sign-out at an exact point without a
        // second thread or a delay.
        return url;
      },
      .clock = &env.clock(),
  });
  EXPECT_EQ(bearer_text(), "[NETWORK] session changed during token refresh");
  // The request did go out and was answered, so it is the answer that is thrown away.
  EXPECT_EQ(refreshes(), 1U);
  EXPECT_EQ(env.stored(), saved);
}

// Shows the two conditions of the cache: the entry must still be valid in time, and it must come
// from the current session generation.
TEST_F(AccessToken, a_cached_token_serves_only_its_own_session) {
  auth::token::Tokens first = env.signed_in();
  env.store(first);
  EXPECT_EQ(token(), *first.backend_access_token);
  // Another valid token in the store is not read while the cache serves.
  auth::token::Tokens second = first;
  // The record now holds a token that differs from the cached one, so each answer below tells
  // whether it came from the cache or the store.
  second.backend_access_token = "second-token";
  env.store(second);
  EXPECT_EQ(token(), *first.backend_access_token);
  // A sign-out (or sign-in) makes the entry unusable, although it is still valid.
  (void)session::raise_session_generation();
  EXPECT_EQ(token(), "second-token");
  // Both tokens had enough time left, so switching sessions costs a read of the store but no
  // request.
  EXPECT_EQ(refreshes(), 0U);
}

// These records are turned down before any request is sent. A missing access token is enough for
// that, even when a usable refresh token is still present.
TEST_F(AccessToken, what_the_stored_record_allows) {
  struct Case {
    std::string name;
    std::function<void(auth::token::Tokens&)> change;  // null: nothing stored
    AuthError error;
    bool sends = false;
  };
  // Taken once from the manual clock, so the row for a refresh token that expires now hits the
  // boundary exactly.
  const std::int64_t now = env.now();
  const Case cases[] = {
      {"nothing stored", nullptr, AuthError::not_logged_in()},
      {"no back-end access token", [](auth::token::Tokens& t) { t.backend_access_token.reset(); },
       AuthError::unauthenticated("backend tokens missing")},
      {"no refresh token", [](auth::token::Tokens& t) { t.backend_refresh_token.reset(); },
       AuthError::unauthenticated("no refresh token")},
      {"refresh token expired now",
       [now](auth::token::Tokens& t) { t.backend_refresh_expires_at = now; },
       AuthError::unauthenticated("refresh expired")},
      {"refresh token expired long ago",
       [now](auth::token::Tokens& t) { t.backend_refresh_expires_at = now - 86400; },
       AuthError::unauthenticated("refresh expired")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the record of the previous row, so that the row with a null `change` really finds
    // nothing stored.
    ASSERT_TRUE(auth::token::storage::clear().has_value());
    (void)session::raise_session_generation();
    if (c.change) {
      // With 0 seconds left the access token cannot be used, so the call has to look at the
      // refresh token, which is what most rows alter.
      auth::token::Tokens tokens = env.signed_in(std::chrono::seconds(0));
      c.change(tokens);
      env.store(tokens);
    }
    const std::size_t before = refreshes();
    EXPECT_EQ(token(), std::unexpected(c.error));
    EXPECT_EQ(refreshes(), before);
  }
}

// An expiry of 0 means that none is known, and the back end decides. A refresh token has no safety
// margin, unlike an access token: one second left is enough, while an expiry equal to now is
// refused in the test above.
TEST_F(AccessToken, a_refresh_token_without_known_expiry_or_with_time_left_is_used) {
  const std::int64_t expiries[] = {0, env.now() + 1};
  for (std::int64_t expiry : expiries) {
    SCOPED_TRACE(expiry);
    auth::token::Tokens tokens = env.signed_in(std::chrono::seconds(0));
    tokens.backend_refresh_expires_at = expiry;
    env.store(tokens);
    (void)session::raise_session_generation();
    const std::size_t before = refreshes();
    const AuthResult<std::string> got = token();
    EXPECT_TRUE(got.has_value()) << got.error().display();
    EXPECT_EQ(refreshes(), before + 1);
  }
}

TEST_F(AccessToken, a_record_of_another_back_end_is_not_logged_in) {
  auth::token::Tokens tokens = env.signed_in();
  tokens.schema_version = 2;
  tokens.backend_origin = "https://elsewhere.example";
  // Writes the item directly, so that the foreign origin reaches the store exactly as set here.
  env.items().put(auth::token::storage::service_name(), "google_oauth_tokens",
                  auth::token::to_json(tokens));
  // The storage layer keeps its own copy of the record and does not notice a direct write to the
  // items. Without this call the test could read an older state.
  auth::token::storage::invalidate_cache();
  EXPECT_EQ(token(), std::unexpected(AuthError::not_logged_in()));
}

// Only a 401 ends the sign-in. Any other failure may pass, so the tokens stay in place for a later
// attempt and the error is reported as a network error.
TEST_F(AccessToken, answers_that_are_not_new_tokens_leave_the_record_as_it_was) {
  struct Case {
    std::string name;
    devserver::Scripted answer;
    std::string text;  // the bearer text, or its start when `prefix`
    bool prefix = false;
  };
  // Rows without a status get as far as the decoding of the body, where a missing key, a repeated
  // key and text that is not JSON all count as no answer. For these only the start of the error is
  // compared.
  const Case cases[] = {
      {"server error", {.status = 500, .body = "{}"}, "[NETWORK] HTTP 500 Internal Server Error"},
      {"bad gateway", {.status = 502, .body = "<html>"}, "[NETWORK] HTTP 502 Bad Gateway"},
      {"unknown status", {.status = 599}, "[NETWORK] HTTP 599 <unknown status code>"},
      {"forbidden is no refusal",
       {.status = 403, .body = R"({"code":"x"})"},
       "[NETWORK] HTTP 403 Forbidden"},
      {"lifetime missing",
       {.body = R"({"access_token":"a","refresh_token":"r","access_expires_in":60})"},
       "[NETWORK] error decoding response body",
       true},
      {"key given twice",
       {.body = R"({"access_token":"a","access_token":"b","refresh_token":"r",)"
                R"("access_expires_in":60,"refresh_expires_in":60})"},
       "[NETWORK] error decoding response body",
       true},
      {"not JSON", {.body = "ok"}, "[NETWORK] error decoding response body", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env.store(env.signed_in(std::chrono::seconds(0)));
    (void)session::raise_session_generation();
    // Taken after storing and before the call, so the comparison at the end shows that the failed
    // refresh wrote nothing.
    const Result<auth::token::Tokens> before = env.stored();
    env.server().queue("POST", std::string(refresh_path), c.answer);
    const std::string text = bearer_text();
    if (c.prefix) {
      EXPECT_TRUE(text.starts_with(c.text)) << text;
    } else {
      EXPECT_EQ(text, c.text);
    }
    EXPECT_EQ(env.stored(), before);
  }
}

// The order is store first, then cache and hand out. A token given out without being stored would
// leave the old refresh token in the record, although the back end has already replaced it.
TEST_F(AccessToken, new_tokens_that_cannot_be_stored_are_not_handed_out) {
  env.store(env.signed_in(std::chrono::seconds(0)));
  const Result<auth::token::Tokens> before = env.stored();
  // Makes writing fail while reading still works, so the refresh itself succeeds and only saving
  // its answer goes wrong.
  env.items().fail_operation(
      "set", Error{Error::Kind::unavailable, "Couldn't access platform secure storage: locked"});
  EXPECT_EQ(bearer_text(), "[STORAGE] Couldn't access platform secure storage: locked");
  EXPECT_EQ(env.stored(), before);
  // Nothing was cached: the next caller refreshes again (with the token the stand-in
  // has already spent, so it is refused).
  EXPECT_EQ(bearer_text(), "[AUTH_401] invalid_refresh_token");
  // One request for the answer that could not be saved and one for the second attempt; a cached
  // token would have left the count at 1.
  EXPECT_EQ(refreshes(), 2U);
}

// Separates two failures: an address that cannot be determined is a storage error and nothing is
// sent, while an address that does not answer is a network error.
TEST_F(AccessToken, no_back_end_or_no_connection) {
  env.store(env.signed_in(std::chrono::seconds(0)));
  auth::token::backend_link::set_environment(auth::token::backend_link::Environment{
      .base_url = []() -> Result<std::string> { return error("Failed to build HTTP client: x"); },
      .clock = &env.clock()});
  EXPECT_EQ(bearer_text(), "[STORAGE] Failed to build HTTP client: x");

  // A port nothing listens on.
  auto closed = devserver::Server::start({});
  ASSERT_TRUE(closed.has_value());
  // The address is read while the server still runs; stopping it then leaves a well-formed address
  // with nobody listening on its port.
  const std::string url = (*closed)->base_url();
  (*closed)->stop();
  auth::token::backend_link::set_environment(auth::token::backend_link::Environment{
      .base_url = [url]() -> Result<std::string> { return url; }, .clock = &env.clock()});
  const std::string text = bearer_text();
  // The start of the text names the full request address and the end names the cause; what stands
  // between them is left open.
  EXPECT_TRUE(
      text.starts_with("[NETWORK] error sending request for url (" + url + "/api/auth/refresh): "))
      << text;
  EXPECT_TRUE(text.ends_with("Couldn't connect to server")) << text;
}

TEST_F(AccessToken, the_device_id_is_sent_once_it_is_known) {
  // The device id can be set only once and outlasts a single test, so the first half cannot be
  // checked if another test in the same process was earlier.
  if (session::device_id().has_value()) GTEST_SKIP() << "the device id was set earlier";
  env.store(env.signed_in(std::chrono::seconds(0)));
  ASSERT_TRUE(token().has_value());
  auto sent = env.server().requests_for(refresh_path);
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0].body.find("device_id"), std::string::npos) << sent[0].body;

  // The first value stays: the second call reports false, and the request below still carries
  // "machine-1".
  EXPECT_TRUE(session::set_device_id("machine-1"));
  EXPECT_FALSE(session::set_device_id("machine-2"));
  auth::token::Tokens again = env.signed_in(std::chrono::seconds(0));
  env.store(again);
  (void)session::raise_session_generation();
  ASSERT_TRUE(token().has_value());
  sent = env.server().requests_for(refresh_path);
  // The server keeps counting over both halves, so the second request is at index 1.
  ASSERT_EQ(sent.size(), 2U);
  // The whole body is compared here, because with a known device id nothing else may follow the
  // refresh token.
  EXPECT_EQ(sent[1].body, R"({"refresh_token":")" + *again.backend_refresh_token +
                              R"(","device_id":"machine-1"})");
}

// The refresh must not depend on the caller that started it. If it were dropped halfway, the back
// end would have spent the old refresh token while the new one was lost.
TEST_F(AccessToken, a_refresh_runs_to_its_end_when_its_caller_stops_waiting) {
  env.store(env.signed_in(std::chrono::seconds(0)));
  // The answer comes a second late; the caller gives up long before.
  env.server().queue("POST", std::string(refresh_path),
                     {.body = R"({"access_token":"late-token","refresh_token":"late-refresh",)"
                              R"("access_expires_in":3600,"refresh_expires_in":86400})",
                      .delay = std::chrono::seconds(1)});
  // The caller waits 50 milliseconds for an answer that takes a second, so it gives up while the
  // request is still out.
  const Result<core::async::Timed<AuthResult<std::string>>> abandoned =
      env.run(core::async::with_deadline(backend_auth::get_valid_access_token(),
                                         std::chrono::milliseconds(50)));
  ASSERT_TRUE(abandoned.has_value());
  // The outer result has a value because the task ran; the inner one is empty because the deadline
  // passed first.
  EXPECT_FALSE(abandoned->has_value());
  // The next caller queues behind the refresh still out and gets its token.
  EXPECT_EQ(token(), "late-token");
  // A count of 1 shows that the second caller waited for the running request instead of sending
  // its own.
  EXPECT_EQ(refreshes(), 1U);
  EXPECT_EQ(env.stored()->backend_refresh_token, "late-refresh");
}

// The process's items with one planted event: the first read of the sign-in
// record after the refresh request has reached the back end runs `landed` first,
// standing for a sign-out and sign-in that end just before the refresh stores
// its answer.
class SignInLandsOnRead final : public platform::secrets::Store {
 public:
  // The number of refresh requests is taken at construction, so the object must be created before
  // the refresh it is meant to catch.
  SignInLandsOnRead(platform::secrets::fake::FakeStore& items, devserver::Server& server,
                    std::function<void()> landed)
      : items_(items),
        server_(server),
        seen_(server.requests_for(refresh_path).size()),
        landed_(std::move(landed)) {}
  platform::secrets::Outcome<std::string> get(std::string_view service,
                                              std::string_view account) override {
    // Reads that happen before the request is out, such as the one that finds the expired token,
    // pass through unchanged; so do reads of other items.
    if (account == auth::token::storage::tokens_item && landed_ &&
        server_.requests_for(refresh_path).size() > seen_) {
      // Empties `landed_` before running the event, so it happens once even if the event itself
      // reads through this store.
      std::exchange(landed_, nullptr)();
    }
    // Reads after the event has run, so the caller already sees the record of the new sign-in.
    return items_.get(service, account);
  }
  platform::secrets::Outcome<void> set(std::string_view service, std::string_view account,
                                       std::string_view value) override {
    return items_.set(service, account, value);
  }
  platform::secrets::Outcome<void> remove(std::string_view service,
                                          std::string_view account) override {
    return items_.remove(service, account);
  }

 private:
  // Not owned, like the server below; both must outlive this object.
  platform::secrets::fake::FakeStore& items_;
  devserver::Server& server_;
  std::size_t seen_;  // refresh requests before this one
  // Null once the event has run.
  std::function<void()> landed_;
};

// The sign-in lands at the latest point, when the refresh reads the record to store its answer.
// The late answer must be dropped and the new record must stay as it was written.
TEST_F(AccessToken, a_refresh_that_ends_after_a_new_sign_in_writes_nothing) {
  struct Case {
    std::string name;
    std::string user;  // who signs in while the refresh is out
  };
  // The second row shows that comparing accounts is not enough: the user id is the same, but the
  // session is a new one.
  const Case cases[] = {{"another account", "other-user"},
                        {"the same account again", std::string(stand_in::user_id)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env.store(env.signed_in(std::chrono::seconds(0)));
    auth::token::Tokens newer = env.signed_in();
    newer.user_id = c.user;
    newer.backend_access_token = "newer-session-token";
    newer.schema_version = 2;
    // Gives the record the address in use, since a record of another back end would count as not
    // logged in.
    newer.backend_origin = auth::token::current_backend_url();
    const std::string service = auth::token::storage::service_name();
    // The event raises the generation and replaces the record, as a new sign-in would. It writes
    // to the items directly and so does not pass through the store it is called from. Its captures
    // are references, which is fine because it runs before this block ends.
    auto planted = std::make_shared<SignInLandsOnRead>(env.items(), env.server(), [&] {
      (void)session::raise_session_generation();
      env.items().put(service, std::string(auth::token::storage::tokens_item),
                      auth::token::to_json(newer));
    });
    auth::token::storage::secret::set_store_override(planted);
    // Long enough for the store's one-second cache to have lapsed when the
    // answer is stored, so the write reads the record as it is then.
    env.server().queue("POST", std::string(refresh_path),
                       devserver::Scripted{.status = 200,
                                           .body = R"({"access_token":"late","refresh_token":"r",)"
                                                   R"("access_expires_in":3600,)"
                                                   R"("refresh_expires_in":3600})",
                                           .delay = std::chrono::milliseconds(1100)});
    EXPECT_EQ(bearer_text(), "[NETWORK] session changed during token refresh");
    // Puts the plain fake store back before the result is read. The deleter does nothing because
    // `env` owns the store and the pointer only borrows it.
    auth::token::storage::secret::set_store_override(
        std::shared_ptr<platform::secrets::fake::FakeStore>(&env.items(), [](auto*) {}));
    EXPECT_EQ(env.stored(), newer);
  }
}

// The hook gets the code of the refusal. It is called for a 401 and not for a server error.
TEST_F(AccessToken, a_refused_refresh_tells_the_refusal_hook_once) {
  std::vector<std::string> told;
  // The hook holds a reference to `told`, so it has to be removed before the test returns.
  backend_auth::set_refusal_hook([&told](std::string_view code) { told.emplace_back(code); });
  env.store(env.signed_in(std::chrono::seconds(0)));
  env.server().queue("POST", std::string(refresh_path),
                     devserver::Scripted{.status = 401, .body = R"({"code":"refresh_revoked"})"});
  EXPECT_EQ(bearer_text(), "[AUTH_401] refresh_revoked");
  // Answers that are not refusals tell nothing.
  env.store(env.signed_in(std::chrono::seconds(0)));
  // A 500 leaves the sign-in in place, so there is no refusal to report.
  env.server().queue("POST", std::string(refresh_path), devserver::Scripted{.status = 500});
  EXPECT_EQ(bearer_text(), "[NETWORK] HTTP 500 Internal Server Error");
  backend_auth::set_refusal_hook(nullptr);
  // Exactly one entry is expected after both calls, which rules out a repeated call as well as one
  // for the 500.
  EXPECT_EQ(told, std::vector<std::string>{"refresh_revoked"});
}

}  // namespace
