/*
 * Drives the sign-in exchange against a devserver and checks what it sends, stores and returns.
 * Most tests queue an answer for the exchange path, run the coroutine on the fixture's runtime,
 * then compare the returned record, the record read back from the store, the database key item and
 * the session generation. The last test queues nothing and spends a code that the devserver itself
 * minted. The store, clock and server belong to the fixture, while the device id and session
 * generation belong to the process, so generations are compared with a value noted just before.
 */
#include "auth/token/login.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "auth/pkce.h"
#include "auth/server.h"
#include "auth/support/stand_in.h"
#include "auth/token/backend_link.h"
#include "auth/token/refresh_session.h"
#include "auth/token/storage.h"
#include "auth/token/storage_secret.h"
#include "support/fake_store.h"
#include "support/files.h"

namespace {

namespace session = auth::token::refresh::session;
namespace storage = auth::token::storage;
using auth::token::LoginOutcome;
using auth::token::Tokens;

constexpr std::string_view google_path = "/api/auth/google/exchange";

// A login response as the back end writes it, with fields a case may change.
nlohmann::json login_answer(std::string_view user_id = "u9") {
  // Both lifetimes are seconds counted from the sign-in: 900, and 2'592'000 for 30 days. The
  // Google token fields and the web session ticket are left out, so a case that needs them adds
  // them.
  return {{"access_token", "at-1"},
          {"access_expires_in", 900},
          {"refresh_token", "rt-1"},
          {"refresh_expires_in", 2'592'000},
          {"user",
           {{"id", user_id},
            {"email", "u9@example.test"},
            {"display_name", "User Nine"},
            {"avatar_url", "https://img.example.test/u9.png"},
            {"is_active", true}}},
          {"dek", "key-of-u9"}};
}

// The record the answer above stands for, at Unix time `now`.
Tokens expected_record(std::int64_t now) {
  // access_token and expires_at keep their defaults, because the base answer carries no Google
  // token.
  Tokens tokens;
  tokens.email = "u9@example.test";
  tokens.name = "User Nine";
  tokens.avatar_url = "https://img.example.test/u9.png";
  tokens.data_version = 1;
  tokens.last_cloud_sync_at = now;
  tokens.user_id = "u9";
  tokens.is_active = true;
  tokens.last_verified_at = now;
  tokens.backend_access_token = "at-1";
  tokens.backend_access_expires_at = now + 900;
  tokens.backend_refresh_token = "rt-1";
  tokens.backend_refresh_expires_at = now + 2'592'000;
  // These last two fields are not in the answer. The origin is looked up when this function runs,
  // so call it while the environment used by the sign-in is still registered.
  tokens.schema_version = 2;
  tokens.backend_origin = auth::token::current_backend_url();
  return tokens;
}

class Login : public ::testing::Test {
 protected:
  void answer(int status, std::string body, std::string path = std::string(google_path)) {
    env.server().queue("POST", std::move(path), {.status = status, .body = std::move(body)});
  }
  // With web_state empty the request has no such field at all. The port shows up only inside
  // redirect_uri.
  Result<LoginOutcome> exchange(std::optional<std::string> web_state = std::nullopt,
                                std::string provider = "google") {
    return env.run(auth::token::exchange_oauth_from_browser(
        std::move(provider), "the-code", "the-verifier", std::move(web_state), 7878));
  }
  // Answers for the named user only, so a key held for somebody else reads as no key.
  std::optional<std::string> stored_key(std::string_view user_id) {
    return storage::load_db_key(user_id);
  }

  stand_in::StandIn env;
};

// The device id is process-wide and StandIn does not reset it, so this test must run before any
// other in the same process that sets one.
TEST_F(Login, request_body_keys_source_and_device_id) {
  answer(200, login_answer().dump());
  answer(200, login_answer().dump(), "/api/auth/microsoft/exchange");
  answer(200, login_answer().dump(), "/api/auth/web/exchange");

  // Before the machine id is known, no device_id is sent.
  ASSERT_EQ(session::device_id(), std::nullopt) << "another test set the device id first";
  ASSERT_TRUE(exchange().has_value());
  std::vector<devserver::Request> seen = env.server().requests_for(google_path);
  ASSERT_EQ(seen.size(), 1u);
  // The body is compared as text, which pins the alphabetical key order too. Once the device id is
  // known, it lands between code_verifier and redirect_uri.
  EXPECT_EQ(seen[0].body, R"({"code":"the-code","code_verifier":"the-verifier",)"
                          R"("redirect_uri":"http://127.0.0.1:7878","source":"app"})");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  // A sign-in has no back-end token yet, so the request goes out without a bearer.
  EXPECT_EQ(seen[0].header("Authorization"), std::nullopt);

  ASSERT_TRUE(session::set_device_id("machine-1"));
  ASSERT_TRUE(exchange("nonce.web", "microsoft").has_value());
  seen = env.server().requests_for("/api/auth/microsoft/exchange");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body,
            R"({"code":"the-code","code_verifier":"the-verifier","device_id":"machine-1",)"
            R"("redirect_uri":"http://127.0.0.1:7878","source":"app","web_state":"nonce.web"})");

  // A body of the caller's own: `source` and `device_id` are replaced.
  nlohmann::json body = {{"code", "c"}, {"source", "web"}, {"device_id", "other"}};
  // The caller's `code` passes through unchanged, and no redirect_uri is added to a body that
  // lacks one.
  auto sent = env.run(auth::token::login_via_backend_with_ticket("/api/auth/web/exchange", body));
  ASSERT_TRUE(sent.has_value()) << sent.error();
  seen = env.server().requests_for("/api/auth/web/exchange");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body, R"({"code":"c","device_id":"machine-1","source":"app"})");
}

TEST_F(Login, stored_record_follows_the_answer) {
  static constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // `change` edits the answer before it is sent and `expect` makes the matching edit to the
  // expected record. The latter gets the time because lifetimes in the answer become absolute
  // times in the record.
  struct Case {
    std::string name;
    std::function<void(nlohmann::json&)> change;
    std::function<void(Tokens&, std::int64_t now)> expect;
  };
  // The Google lifetime is stored on its own merits: 3599 without a token still gives expires_at =
  // now + 3599, with access_token left empty.
  const Case cases[] = {
      {"no Google token", [](nlohmann::json&) {}, [](Tokens&, std::int64_t) {}},
      {"Google token with its lifetime",
       [](nlohmann::json& a) {
         a["google_access_token"] = "ya29.new";
         a["google_access_expires_in"] = 3599;
       },
       [](Tokens& t, std::int64_t now) {
         t.access_token = "ya29.new";
         t.expires_at = now + 3599;
       }},
      {"Google lifetime without a token",
       [](nlohmann::json& a) { a["google_access_expires_in"] = 3599; },
       [](Tokens& t, std::int64_t now) { t.expires_at = now + 3599; }},
      {"nulls stand for absent",
       [](nlohmann::json& a) {
         // A null reads like a missing key, so access_token stays empty as in the base record and
         // avatar_url becomes an empty text.
         a["google_access_token"] = nullptr;
         a["user"]["avatar_url"] = nullptr;
         a["dek"] = nullptr;
       },
       [](Tokens& t, std::int64_t) { t.avatar_url = ""; }},
      {"no avatar, unknown keys",
       [](nlohmann::json& a) {
         // Keys the reader does not know are skipped, at the top level and inside `user`.
         a["user"].erase("avatar_url");
         a["extra"] = {1, 2};
         a["user"]["role"] = "admin";
       },
       [](Tokens& t, std::int64_t) { t.avatar_url = ""; }},
      {"lifetimes at the limits",
       [](nlohmann::json& a) {
         // The sum with the current time must not wrap. now + max would overflow and is held at
         // max, while min + now fits and is stored as it is.
         a["access_expires_in"] = max;
         a["refresh_expires_in"] = std::numeric_limits<std::int64_t>::min();
       },
       [](Tokens& t, std::int64_t now) {
         t.backend_access_expires_at = max;
         t.backend_refresh_expires_at = std::numeric_limits<std::int64_t>::min() + now;
       }},
  };
  // The cases share one store, so each signs in over the record of the case before. Comparing
  // whole records therefore also catches leftovers: "ya29.new" from the second case must be gone
  // in the third.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json body = login_answer();
    c.change(body);
    answer(200, body.dump());
    const std::uint64_t generation = session::session_generation();
    Result<LoginOutcome> outcome = exchange();
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    // Built after the exchange, yet with the same time, because the manual clock does not move by
    // itself.
    Tokens expected = expected_record(env.now());
    c.expect(expected, env.now());
    EXPECT_EQ(outcome->tokens, expected);
    EXPECT_EQ(outcome->web_session_ticket, std::nullopt);
    // stored() empties the cache first, so this compares what was really written and not the copy
    // in memory.
    EXPECT_EQ(env.stored(), expected);
    // One sign-in raises the generation exactly once.
    EXPECT_EQ(session::session_generation(), generation + 1);
  }
}

TEST_F(Login, whole_record_is_replaced_and_ticket_handed_back) {
  // Leaves an earlier record that has a Google token. The new answer has none, so a merge of the
  // two would keep the old token and fail the last comparison.
  env.store(env.signed_in());
  nlohmann::json body = login_answer();
  body["web_session_ticket"] = "ticket-1";
  answer(200, body.dump());
  Result<LoginOutcome> outcome = exchange("n.google");
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  // The ticket is handed to the caller beside the record. The stored record below is the same as
  // for an answer without a ticket.
  EXPECT_EQ(outcome->web_session_ticket, "ticket-1");
  EXPECT_EQ(env.stored(), expected_record(env.now()));
}

TEST_F(Login, database_key_item_is_bound_to_the_user) {
  ASSERT_TRUE(storage::save_db_key("old-user", "key-of-old").has_value());

  // An empty key writes nothing: the earlier user's key stays theirs alone.
  nlohmann::json empty_key = login_answer();
  empty_key["dek"] = "";
  answer(200, empty_key.dump());
  ASSERT_TRUE(exchange().has_value());
  EXPECT_EQ(stored_key("u9"), std::nullopt);
  // The earlier key is still readable, but only under its own user, so signing in as u9 does not
  // expose it.
  EXPECT_EQ(stored_key("old-user"), "key-of-old");

  answer(200, login_answer().dump());
  ASSERT_TRUE(exchange().has_value());
  EXPECT_EQ(stored_key("u9"), "key-of-u9");
  // Keys of two users are not kept side by side: writing the one for u9 replaces the one for
  // old-user.
  EXPECT_EQ(stored_key("old-user"), std::nullopt);
}

TEST_F(Login, failures_store_nothing) {
  const std::string reader_missing_user = [] {
    nlohmann::json a = login_answer();
    a.erase("user");
    return a.dump();
  }();
  nlohmann::json inactive = login_answer();
  inactive["user"]["is_active"] = false;
  // `status` and `body` are what the back end answers, and `expected` is the error text the caller
  // gets.
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::string expected;  // a text ending in "…" is compared up to there
  };
  // The cases with status 200 fail on their content, the others on the status. For a refusal the
  // text names the path and status, then gives the message and bracketed code of a JSON body, or
  // else the body as it came. The repeated key is spelled out as raw text because a json object
  // cannot hold one key twice.
  const Case cases[] = {
      {"inactive account", 200, inactive.dump(), "User account is inactive"},
      {"no user", 200, reader_missing_user, "Backend response parse failed: missing field `user`"},
      {"repeated key", 200,
       R"({"access_token":"a","access_token":"b","access_expires_in":1,"refresh_token":"r",)"
       R"("refresh_expires_in":1,"user":{"id":"u","email":"e","display_name":"d","is_active":true}})",
       "Backend response parse failed: duplicate field `access_token`"},
      {"lifetime not an integer", 200,
       R"({"access_token":"a","access_expires_in":1.5,"refresh_token":"r",)"
       R"("refresh_expires_in":1,"user":{"id":"u","email":"e","display_name":"d","is_active":true}})",
       "Backend response parse failed: …"},
      {"text after the object", 200, login_answer().dump() + " x",
       "Backend response parse failed: …"},
      {"empty body", 200, "", "Backend response parse failed: …"},
      {"refused with a code", 401,
       R"({"error":"Code expired or already used","code":"invalid_grant","message":"Code expired or already used"})",
       "Backend /api/auth/google/exchange failed (401 Unauthorized): Code expired or already "
       "used [invalid_grant]"},
      {"refused by a proxy", 502, "<html>bad gateway</html>",
       "Backend /api/auth/google/exchange failed (502 Bad Gateway): <html>bad gateway</html>"},
  };

  // Starts from a signed-in user with a key, so that storing nothing means both survive, not
  // merely that nothing new appears.
  env.store(env.signed_in());
  // Read back instead of using the record passed to store(), because saving stamps it and the
  // stamped form is what must stay.
  const Result<Tokens> before = env.stored();
  ASSERT_TRUE(before.has_value()) << before.error();
  ASSERT_TRUE(storage::save_db_key(stand_in::user_id, "dev-key").has_value());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answer(c.status, c.body);
    const std::uint64_t generation = session::session_generation();
    Result<LoginOutcome> outcome = exchange();
    ASSERT_FALSE(outcome.has_value());
    if (c.expected.ends_with("…")) {
      // The ending "…" is one character but three bytes in UTF-8, hence the 3. What remains to
      // compare is "Backend response parse failed: ".
      const std::string prefix = c.expected.substr(0, c.expected.size() - 3);
      EXPECT_TRUE(outcome.error().starts_with(prefix)) << outcome.error();
      // Some detail must follow the prefix, so the bare prefix alone does not pass.
      EXPECT_GT(outcome.error().size(), prefix.size()) << outcome.error();
    } else {
      EXPECT_EQ(outcome.error(), c.expected);
    }
    EXPECT_EQ(env.stored(), before);
    EXPECT_EQ(stored_key(stand_in::user_id), "dev-key");
    EXPECT_EQ(stored_key("u9"), std::nullopt);
    // A failed exchange leaves the current session running, so work under way for it keeps its
    // generation.
    EXPECT_EQ(session::session_generation(), generation);
  }
}

TEST_F(Login, transport_and_base_url_failures) {
  // A port nobody listens on: bind one, note it, close it.
  std::uint16_t closed_port = 0;
  {
    auto probe = devserver::Server::start({});
    ASSERT_TRUE(probe.has_value());
    closed_port = (*probe)->port();
  }
  // Setting the environment replaces it whole, so the clock is handed over again. Left out, it
  // would fall back to the system clock.
  auth::token::backend_link::set_environment({.base_url = [closed_port]() -> Result<std::string> {
                                                return "http://127.0.0.1:" +
                                                       std::to_string(closed_port);
                                              },
                                              .clock = &env.clock()});
  Result<LoginOutcome> unreachable = exchange();
  ASSERT_FALSE(unreachable.has_value());
  EXPECT_EQ(unreachable.error(),
            "[NETWORK] Couldn't reach the server. Please check your internet connection.");

  auth::token::backend_link::set_environment(
      {.base_url = []() -> Result<std::string> { return error("Failed to build HTTP client: x"); },
       .clock = &env.clock()});
  Result<LoginOutcome> no_client = exchange();
  ASSERT_FALSE(no_client.has_value());
  // An error from base_url reaches the caller word for word, without the [NETWORK] text of a
  // failed connection.
  EXPECT_EQ(no_client.error(), "Failed to build HTTP client: x");
  // Nobody was signed in before, and neither failure left a record behind.
  EXPECT_EQ(env.stored(), error("Not logged in"));
}

TEST_F(Login, store_failure_is_returned_and_nothing_follows) {
  const platform::secrets::Error failure{platform::secrets::Error::Kind::failure, "disk full"};
  // The text the token store gives for this failure, through its own save.
  env.items().fail_operation("set", failure);
  // Gives the error text to compare with below, so the test need not repeat the store's wording.
  const Status direct = storage::save(expected_record(env.now()));
  ASSERT_FALSE(direct.has_value());

  answer(200, login_answer().dump());
  env.items().fail_operation("set", failure);
  const std::uint64_t generation = session::session_generation();
  Result<LoginOutcome> outcome = exchange();
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), direct.error());
  // The new session began before the save was tried: work of the old one drops
  // its result either way.
  EXPECT_EQ(session::session_generation(), generation + 1);
  // The failed record ends the sign-in, so no key item is left without a record to go with it.
  EXPECT_EQ(stored_key("u9"), std::nullopt);
  EXPECT_EQ(env.stored(), error("Not logged in"));
}

// The items, noting the session generation at each write of the sign-in record.
class GenerationAtWrite final : public platform::secrets::Store {
 public:
  // Keeps a reference only, so the fake store must outlive this object.
  explicit GenerationAtWrite(platform::secrets::fake::FakeStore& items) : items_(items) {}
  platform::secrets::Outcome<std::string> get(std::string_view service,
                                              std::string_view account) override {
    return items_.get(service, account);
  }
  platform::secrets::Outcome<void> set(std::string_view service, std::string_view account,
                                       std::string_view value) override {
    // Noted before the write is passed on, so the value is the generation at the start of the
    // write. Writes of other items, such as the database key, are not noted.
    if (account == storage::tokens_item) seen.push_back(session::session_generation());
    return items_.set(service, account, value);
  }
  platform::secrets::Outcome<void> remove(std::string_view service,
                                          std::string_view account) override {
    return items_.remove(service, account);
  }
  std::vector<std::uint64_t> seen;

 private:
  platform::secrets::fake::FakeStore& items_;
};

TEST_F(Login, the_new_session_begins_before_its_record_is_written) {
  auto items = std::make_shared<GenerationAtWrite>(env.items());
  // From here the token store writes through the recorder, which passes each call on to the
  // fixture's own items.
  storage::secret::set_store_override(items);
  const std::uint64_t before = session::session_generation();
  answer(200, login_answer().dump());
  Result<LoginOutcome> outcome = exchange();
  // items() gives only a reference, so this shared_ptr gets a deleter that does nothing and the
  // fixture stays the owner. The fixture's destructor replaces the override before the store goes
  // away.
  storage::secret::set_store_override(
      std::shared_ptr<platform::secrets::fake::FakeStore>(&env.items(), [](auto*) {}));
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  // A refresh of the old session that checks under the store's lock after this
  // write finds the generation changed.
  EXPECT_EQ(items->seen, std::vector<std::uint64_t>{before + 1});
  EXPECT_EQ(session::session_generation(), before + 1);
  EXPECT_EQ(stored_key("u9"), "key-of-u9");
}

TEST_F(Login, key_failure_does_not_fail_the_sign_in) {
  // Find which call of a sign-in writes the key item, on a first sign-in.
  const std::size_t first_call = env.items().call_count();
  // Goes straight to the storing step with the same answer, so no request is needed to learn the
  // order of the store calls.
  ASSERT_TRUE(
      auth::token::persist_login(
          core::json::read_text<auth::token::LoginResp>(login_answer().dump()).value(), env.clock())
          .has_value());
  const std::vector<platform::secrets::fake::Call> calls = env.items().calls();
  std::optional<std::size_t> key_write;
  // The position is found by running, not written down, so the test still hits the key write if a
  // sign-in gains or loses a store call before it.
  for (std::size_t i = first_call; i < calls.size(); ++i) {
    if (calls[i].operation == "set" && calls[i].account == storage::db_key_item) key_write = i;
  }
  ASSERT_TRUE(key_write.has_value());
  // Emptying the store and its cache makes the next sign-in a first one again. Otherwise its calls
  // might not line up with those just counted.
  ASSERT_TRUE(storage::clear().has_value());
  storage::invalidate_cache();

  // The same sign-in again, that write failing.
  const std::size_t second_call = env.items().call_count();
  // Positions in `calls` start at 0 while fail_call counts from 1, hence the + 1. With first_call
  // 4, key_write 7 and second_call 12, the key write is the fourth call of a sign-in and so call
  // 12 + 3 + 1 = 16.
  env.items().fail_call(second_call + (*key_write - first_call) + 1,
                        {platform::secrets::Error::Kind::failure, "locked"});
  answer(200, login_answer().dump());
  testing::internal::CaptureStderr();
  Result<LoginOutcome> outcome = exchange();
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  // The record is complete although its key was not saved.
  EXPECT_EQ(env.stored(), expected_record(env.now()));
  EXPECT_EQ(stored_key("u9"), std::nullopt);
  const std::vector<std::string> lines = test_support::split_lines(said);
  // Anything else printed to stderr during the sign-in would fail this count.
  ASSERT_EQ(lines.size(), 2u) << said;
  EXPECT_TRUE(lines[0].starts_with("[auth::token] login: failed to cache DEK (non-fatal): "))
      << lines[0];
  EXPECT_NE(lines[0].find("locked"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "[auth::token] login: tokens saved");
}

TEST_F(Login, real_exchange_against_the_stand_in) {
  // The stand-in's consent page mints a code for this port, state and challenge.
  const auth::pkce::Pair pkce = auth::pkce::generate();
  // curl does not follow the redirect. It drops the page and prints only the address it would go
  // to, so nothing has to listen on port 7878.
  const std::string location = test_support::command_output(
      "curl -s -o /dev/null -w '%{redirect_url}' '" + env.server().base_url() +
      "/oauth/consent?flow=google&port=7878&state=s1&code_challenge=" + pkce.challenge + "'");
  ASSERT_TRUE(location.starts_with("http://127.0.0.1:7878/?code=")) << location;
  // A missing code becomes an empty one, which shows up as a failed exchange.
  const std::string code = auth::server::extract_param_from_url(location, "code").value_or("");
  const std::uint64_t generation = session::session_generation();
  auto result = env.run(
      auth::token::exchange_oauth_from_browser("google", code, pkce.verifier, std::nullopt, 7878));
  ASSERT_TRUE(result.has_value()) << result.error();
  // A reference into `result`, which must therefore stay alive and unchanged until the last use.
  const Tokens& tokens = result->tokens;
  EXPECT_EQ(tokens.user_id, stand_in::user_id);
  EXPECT_EQ(tokens.email, "dev@brisvale.test");
  EXPECT_FALSE(tokens.access_token.empty());
  // The lifetime comes from the devserver, which works by real time, so a few seconds either side
  // of an hour are accepted.
  EXPECT_NEAR(static_cast<double>(tokens.backend_access_expires_at - env.now()), 3600.0, 5.0);
  EXPECT_EQ(env.stored(), tokens);
  // The key must be the one the server holds for this user, which ties the stored item to the real
  // answer.
  EXPECT_EQ(stored_key(stand_in::user_id), env.server().db_key(stand_in::user_id).value());
  EXPECT_EQ(session::session_generation(), generation + 1);

  // The code is spent: a second exchange is refused with the back end's code.
  auto again = env.run(
      auth::token::exchange_oauth_from_browser("google", code, pkce.verifier, std::nullopt, 7878));
  ASSERT_FALSE(again.has_value());
  // Only the bracketed code at the end is checked, so the wording of the message may change.
  EXPECT_TRUE(again.error().ends_with("[invalid_grant]")) << again.error();
}

}  // namespace
