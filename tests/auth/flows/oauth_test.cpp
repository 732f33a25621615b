#include "auth/flows/oauth.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "auth/flows/loopback.h"
#include "auth/support/log_capture.h"
#include "auth/token/backend_link.h"
#include "auth/token/login.h"
#include "auth/token/storage.h"
#include "auth/token/storage_secret.h"
#include "core/blocking_pool.h"
#include "devserver/devserver.h"
#include "signin_world.h"
#include "support/fake_store.h"

namespace {

namespace oauth = auth::flows::oauth;
using signin_test::Hop;

TEST(oauth_state_nonce, is_a_fresh_lowercase_version_4_uuid) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string nonce = oauth::new_state_nonce();
    ASSERT_EQ(nonce.size(), 36U) << nonce;
    for (std::size_t at = 0; at < nonce.size(); ++at) {
      // These four places split the 36 characters into groups of 8, 4, 4, 4 and 12.
      if (at == 8 || at == 13 || at == 18 || at == 23) {
        EXPECT_EQ(nonce[at], '-') << nonce;
      } else {
        EXPECT_NE(std::string_view("0123456789abcdef").find(nonce[at]), std::string_view::npos)
            << nonce;
      }
    }
    // Index 14 opens the third group and holds the UUID version. Index 19 opens the fourth, where
    // the variant bits 10 leave just 8, 9, a or b.
    EXPECT_EQ(nonce[14], '4') << nonce;
    EXPECT_NE(std::string_view("89ab").find(nonce[19]), std::string_view::npos) << nonce;
    seen.insert(nonce);
  }
  // The set drops duplicates, so a size of 64 means no nonce came up twice.
  EXPECT_EQ(seen.size(), 64U);
}

TEST(oauth_consent_endpoint, appends_port_state_and_challenge_in_order) {
  signin_test::World world;
  const std::string base = world.env.server().base_url();
  // Unreserved characters such as `-`, `_` and `~` must pass through unescaped; the base64url
  // alphabet of a challenge uses the first two.
  EXPECT_EQ(oauth::consent_url_endpoint("/api/auth/google/consent-url", 7878,
                                        "0b6c3f0e-3a1d-4c55-9d3e-1f2a3b4c5d6e", "ab-_~Z9"),
            base +
                "/api/auth/google/consent-url?port=7878&state=0b6c3f0e-3a1d-4c55-9d3e-"
                "1f2a3b4c5d6e&code_challenge=ab-_~Z9");
  // Reserved characters have to be escaped: a raw `&` in the state would end the value and start a
  // new parameter, so `a b&c` becomes `a%20b%26c`.
  EXPECT_EQ(oauth::consent_url_endpoint("/p", 1, "a b&c", "x/y+z=").value(),
            base + "/p?port=1&state=a%20b%26c&code_challenge=x%2Fy%2Bz%3D");

  // When the base URL cannot be had, its error must come back unchanged instead of a URL without a
  // host.
  auth::token::backend_link::set_environment(auth::token::backend_link::Environment{
      .base_url = []() -> Result<std::string> { return error("Failed to build HTTP client: x"); }});
  EXPECT_EQ(oauth::consent_url_endpoint("/p", 1, "s", "c").error(),
            "Failed to build HTTP client: x");
}

TEST(oauth_fetch_consent_url, reads_the_answer_or_names_what_failed) {
  struct Case {
    int status;
    std::string body;
    Result<std::string> expected;
  };
  const std::string consent_path = "/api/auth/google/consent-url";
  // Three kinds of outcome are covered. A 200 with a usable `url` gives that string, with unknown
  // fields and outer blanks ignored; a 200 with a missing, repeated or wrongly typed `url` gives a
  // parse error; another status gives an error with the path and status. In that last kind a JSON
  // error body is reduced to its message and code, while a body that is not JSON is quoted as it
  // came.
  const std::vector<Case> cases = {
      {200, R"({"url":"https://accounts.example.test/o?x=1","extra":[1,2]})",
       "https://accounts.example.test/o?x=1"},
      {200, R"(  {"url":"u"}  )", "u"},
      {200, "{}", error("Failed to parse consent URL response: missing field `url`")},
      {200, R"({"url":"a","url":"b"})",
       error("Failed to parse consent URL response: duplicate field `url`")},
      {200, R"({"url":7})",
       error("Failed to parse consent URL response: invalid type: integer `7`, expected a "
             "string")},
      {503, "<html><body>Service Unavailable</body></html>",
       error("Backend /api/auth/google/consent-url failed (503 Service Unavailable): "
             "<html><body>Service Unavailable</body></html>")},
      {400, R"({"error":"bad port","code":"invalid_request","message":"bad port"})",
       error("Backend /api/auth/google/consent-url failed (400 Bad Request): bad port "
             "[invalid_request]")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // Each case gets its own World, so an answer queued for one case cannot be served to the next.
    signin_test::World world;
    world.env.server().queue("GET", consent_path, {.status = c.status, .body = c.body});
    const std::string url =
        world.env.server().base_url() + consent_path + "?port=1&state=s&code_challenge=c";
    EXPECT_EQ(world.env.run(oauth::fetch_consent_url(url, std::nullopt)), c.expected);
  }
}

TEST(oauth_fetch_consent_url, an_unreadable_answer_names_the_url_without_its_query) {
  signin_test::World world;
  const std::string path = world.env.server().base_url() + "/api/auth/google/consent-url";
  // Larger than any consent answer may be: its body is not read.
  world.env.server().queue("GET", "/api/auth/google/consent-url",
                           {.status = 200, .body = std::string(2 * 1024 * 1024, 'x')});
  // The query is filled with recognisable words so that the checks below can look for them in the
  // error. The path has to appear there, to tell which request failed, but neither the state nor
  // the challenge may.
  const Result<std::string> consent = world.env.run(oauth::fetch_consent_url(
      path + "?port=1&state=secret-state&code_challenge=secret-challenge", std::nullopt));
  ASSERT_FALSE(consent.has_value());
  EXPECT_TRUE(consent.error().starts_with("Failed to parse consent URL response: "))
      << consent.error();
  EXPECT_NE(consent.error().find(path), std::string::npos) << consent.error();
  EXPECT_EQ(consent.error().find("secret-state"), std::string::npos) << consent.error();
  EXPECT_EQ(consent.error().find("secret-challenge"), std::string::npos) << consent.error();
}

TEST(oauth_fetch_consent_url, sends_the_bearer_token_only_when_given) {
  signin_test::World world;
  const std::string url = world.env.server().base_url() +
                          "/api/auth/google/consent-url?port=1&state=s&code_challenge=c";
  // The request without a token goes first, so it is entry 0 in the record below and the one with
  // `tok` is entry 1.
  ASSERT_TRUE(world.env.run(oauth::fetch_consent_url(url, std::nullopt)).has_value());
  ASSERT_TRUE(world.env.run(oauth::fetch_consent_url(url, "tok")).has_value());
  const auto seen = world.env.server().requests_for("/api/auth/google/consent-url");
  // A fatal check, because the next lines index both entries.
  ASSERT_EQ(seen.size(), 2U);
  EXPECT_EQ(seen[0].header("Authorization"), std::nullopt);
  EXPECT_EQ(seen[1].header("Authorization"), "Bearer tok");
}

TEST(oauth_fetch_consent_url, no_answer_gives_the_clients_own_text) {
  signin_test::World world;
  // The base URL is read while the server still runs; after the stop the request goes to an
  // address where nothing answers.
  const std::string path = world.env.server().base_url() + "/api/auth/google/consent-url";
  world.env.server().stop();
  const Result<std::string> consent = world.env.run(
      oauth::fetch_consent_url(path + "?port=1&state=secret-state&code_challenge=c", std::nullopt));
  ASSERT_FALSE(consent.has_value());
  // The text is logged: the URL appears without the query that holds the state.
  EXPECT_TRUE(consent.error().starts_with(
      "Failed to fetch consent URL: error sending request for url (" + path + "): "))
      << consent.error();
  EXPECT_EQ(consent.error().find("secret-state"), std::string::npos);
}

// --- The time limit -------------------------------------------------------------------------

boost::asio::awaitable<Result<int>> answer(Result<int> value) { co_return value; }

// A flow that waits on a loopback listener nobody calls, as the real wait does.
boost::asio::awaitable<Result<int>> wait_forever(auth::server::Listener listener,
                                                 std::stop_token stop) {
  // The wait blocks its thread, so it goes through run_blocking and the coroutine is merely
  // suspended, which leaves the time limit free to run. Ownership of the listener passes from the
  // coroutine to the lambda and on to wait_for_code, so the port stays taken until that wait lets
  // go. Since no callback comes, the stop token is what ends it.
  auth::server::WaitOptions options{.stop = std::move(stop)};
  auto wait = [listener = std::move(listener), options]() mutable {
    return auth::server::wait_for_code(std::move(listener), "https://w.test/", "s", options);
  };
  Result<std::string> code = co_await core::async::run_blocking(std::move(wait));
  if (!code.has_value()) co_return error(code.error());
  co_return 1;
}

// Both answers are ready at once, so the limit of 310 seconds plays no part here.
TEST(oauth_timed_flow, passes_a_result_through_and_logs_a_failure) {
  signin_test::World world;
  const std::size_t mark = log_test::mark();
  EXPECT_EQ(world.env.run(oauth::run_timed_auth_flow<int>("label_ok", std::chrono::seconds(310),
                                                          answer(7), {})),
            7);
  EXPECT_EQ(world.env.run(oauth::run_timed_auth_flow<int>("label_err", std::chrono::seconds(310),
                                                          answer(error("boom")), {})),
            error("boom"));
  // The prefix matches both labels, so a list with a single entry also proves that the successful
  // flow logged nothing.
  EXPECT_EQ(log_test::messages_since(mark, "[auth] label"),
            std::vector<std::string>{"[auth] label_err: error: boom"});
}

// The items, holding the first write of the sign-in record until released.
class HeldRecordWrite final : public platform::secrets::Store {
 public:
  // The store is held by reference and must outlive this wrapper.
  explicit HeldRecordWrite(platform::secrets::fake::FakeStore& items) : items_(items) {}
  platform::secrets::Outcome<std::string> get(std::string_view service,
                                              std::string_view account) override {
    return items_.get(service, account);
  }
  platform::secrets::Outcome<void> set(std::string_view service, std::string_view account,
                                       std::string_view value) override {
    // Writes to other accounts go straight through. For the record, `held_` is set under the lock
    // before the wait, so the test learns that the save has truly begun. Once `released_` is true
    // it stays so, and later record writes pass without stopping.
    if (account == auth::token::storage::tokens_item) {
      std::unique_lock lock(mutex_);
      held_ = true;
      changed_.notify_all();
      // Waiting gives up the mutex, without which release() could never set the flag. The
      // predicate is needed because one condition variable carries both signals, and it also
      // covers a release that came before the wait.
      changed_.wait(lock, [this] { return released_; });
    }
    return items_.set(service, account, value);
  }
  platform::secrets::Outcome<void> remove(std::string_view service,
                                          std::string_view account) override {
    return items_.remove(service, account);
  }
  // Blocks without a limit until a record write arrives, so the flow must already be running on
  // another thread.
  void wait_until_held() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return held_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  platform::secrets::fake::FakeStore& items_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;      // guarded by mutex_
  bool released_ = false;  // guarded by mutex_
};

// Shows that the time limit does not cut off a save that has begun. The order matters: queue the
// exchange answer, install the holding store, start the flow, wait until the write is held, let
// the 100 ms pass, and only then release. A flow that gave up at the limit would report a timeout
// although the record is stored a moment later.
TEST(oauth_timed_flow, a_save_under_way_when_the_limit_passes_is_finished_and_reported) {
  signin_test::World world;
  world.env.server().queue(
      "POST", "/api/auth/google/exchange",
      {.status = 200,
       .body = R"({"access_token":"at","access_expires_in":900,"refresh_token":"rt",)"
               R"("refresh_expires_in":3600,"user":{"id":"u-held","email":"h@example.test",)"
               R"("display_name":"Held","is_active":true}})"});
  auto held = std::make_shared<HeldRecordWrite>(world.env.items());
  auth::token::storage::secret::set_store_override(held);
  const std::size_t mark = log_test::mark();
  // The flow is spawned instead of run to completion here, because this thread is the one that has
  // to release the held write.
  auto job = world.env.runtime().spawn(oauth::run_timed_auth_flow<auth::token::LoginOutcome>(
      "label_held", std::chrono::milliseconds(100),
      auth::token::exchange_oauth_from_browser("google", "c", "v", std::nullopt, 7878), {}));
  held->wait_until_held();
  // Let the limit pass while the save is held: a flow that gave up logs so at
  // once (the wait is bounded for the flow that, rightly, does not).
  for (int i = 0; i < 150 && log_test::messages_since(mark, "[auth] label_held").empty(); ++i) {
    // At most 150 rounds of 10 ms, or 1.5 seconds, which is fifteen times the flow's limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Must come before job.wait(): the flow cannot finish while its write is held, so the other
  // order would hang.
  held->release();
  const auto outcome = job.wait();
  // Points the override back at the World's own items. The deleter does nothing because the World
  // owns that store.
  auth::token::storage::secret::set_store_override(
      std::shared_ptr<platform::secrets::fake::FakeStore>(&world.env.items(), [](auto*) {}));
  // What is reported is what happened: the sign-in was stored.
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(outcome->tokens.user_id, "u-held");
  EXPECT_EQ(world.env.stored()->user_id, "u-held");
  EXPECT_TRUE(log_test::messages_since(mark, "[auth] label_held").empty());
}

// The limit must do more than return an error: it has to end the blocked wait as well, or the port
// would stay bound after the attempt. The wait may still be on its way out when the outcome
// arrives, which is why the port check at the end polls instead of trying once.
TEST(oauth_timed_flow, a_passed_limit_stops_the_wait_and_releases_the_port) {
  signin_test::World world;
  Result<auth::server::Listener> listener = auth::server::bind_loopback(0);
  ASSERT_TRUE(listener.has_value());
  const std::uint16_t port = listener->port;
  std::stop_source stop;
  const std::size_t mark = log_test::mark();
  // The same stop state is given twice: the flow gets the source, on which it requests the stop
  // when the limit passes, and the wait gets a token that sees this request.
  const Result<int> outcome = world.env.run(
      oauth::run_timed_auth_flow<int>("label_slow", std::chrono::milliseconds(1500),
                                      wait_forever(std::move(*listener), stop.get_token()), stop));
  EXPECT_EQ(outcome, error("auth_timeout"));
  EXPECT_TRUE(stop.stop_requested());
  // The duration is logged in whole seconds, rounded down, so 1500 ms reads as `1s`.
  EXPECT_EQ(log_test::messages_since(mark, "[auth] label"),
            std::vector<std::string>{"[auth] label_slow: timed out after 1s"});
  // The wait leaves within one poll slice of the stop request.
  EXPECT_TRUE(signin_test::port_is_free(port));
}

// --- Whole provider sign-ins against the stand-in ---------------------------------------------

TEST(oauth_sign_in, each_provider_signs_in_through_consent_and_loopback) {
  for (const oauth::Provider provider : {oauth::Provider::google, oauth::Provider::microsoft}) {
    const std::string name(oauth::provider_name(provider));
    SCOPED_TRACE(name);
    signin_test::World world;
    // Constructed before the sign-in because the constructor is what registers the opener.
    signin_test::ScriptedBrowser browser(signin_test::follow_all());
    // Taken before the sign-in starts, so the expiry checked below may lie slightly beyond this
    // time plus 3600; the tolerance of 5 seconds allows for that.
    const std::int64_t now = world.env.now();
    const Result<auth::user::UserProfile> profile = world.env.run(oauth::do_sign_in(provider, {}));
    // The sign-in can return while the browser thread is still recording its last hop. Joining
    // first makes the list of hops complete.
    browser.join();
    ASSERT_TRUE(profile.has_value()) << profile.error();
    EXPECT_EQ(*profile, (auth::user::UserProfile{.id = "dev-user-1",
                                                 .google_id = "",
                                                 .email = "dev@brisvale.test",
                                                 .name = "Dev User",
                                                 .avatar_url = ""}));

    // The consent URL request: provider path, port, state and challenge in order,
    // no bearer token.
    const auto consent = world.env.server().requests_for("/api/auth/" + name + "/consent-url");
    ASSERT_EQ(consent.size(), 1U);
    EXPECT_EQ(consent[0].header("Authorization"), std::nullopt);
    const std::string& target = consent[0].target;
    const std::size_t port_at = target.find("?port=");
    const std::size_t state_at = target.find("&state=");
    const std::size_t challenge_at = target.find("&code_challenge=");
    EXPECT_TRUE(port_at < state_at && state_at < challenge_at) << target;
    const std::string state = *consent[0].query("state");
    // The length and the version digit tie this state to the UUID nonce tested at the top.
    EXPECT_EQ(state.size(), 36U);
    EXPECT_EQ(state[14], '4');

    // The browser: consent page -> loopback with the same state -> the landing page.
    const std::vector<Hop> hops = browser.hops();
    // Hop 0 is the consent page, which redirects to the loopback port; hop 1 is the loopback
    // answer. Its location is an https address, which the scripted browser does not fetch, so the
    // landing page shows up as a location and not as a third hop.
    ASSERT_EQ(hops.size(), 2U);
    EXPECT_EQ(signin_test::query(hops[1].url, "state"), state);
    EXPECT_EQ(hops[1].location,
              "https://brisvale.app/open-app?open=brisvale%3A%2F%2Fauth-complete&source=oauth");

    // The record, the database key item and the exchange's redirect URI.
    const Result<auth::token::Tokens> stored = world.env.stored();
    ASSERT_TRUE(stored.has_value()) << stored.error();
    EXPECT_EQ(stored->user_id, "dev-user-1");
    EXPECT_EQ(stored->google_id, "");
    EXPECT_NEAR(static_cast<double>(stored->backend_access_expires_at),
                static_cast<double>(now + 3600), 5.0);
    EXPECT_EQ(auth::token::storage::load_db_key("dev-user-1"),
              *world.env.server().db_key("dev-user-1"));
    const auto exchange = world.env.server().requests_for("/api/auth/" + name + "/exchange");
    ASSERT_EQ(exchange.size(), 1U);
    // The redirect URI in the exchange has to name the port that went out with the consent
    // request, since OAuth providers compare the two.
    EXPECT_NE(exchange[0].body.find(
                  "\"redirect_uri\":\"http://127.0.0.1:" + *consent[0].query("port") + "\""),
              std::string::npos);
    EXPECT_EQ(exchange[0].body.find("web_state"), std::string::npos);
  }
}

// The provider's answer comes to the loopback port without following the
// consent page: the browser is sent there with `query` after the state.
signin_test::ScriptedBrowser::Script provider_answers(std::string query,
                                                      core::clock::ManualClock* then_advance) {
  // Both values are captured by copy, as the script runs on a browser thread long after this
  // function has returned.
  return [query, then_advance](signin_test::ScriptedBrowser& browser, const std::string& url) {
    const std::string port = *signin_test::query(url, "port");
    const std::string state = *signin_test::query(url, "state");
    // `query` is glued directly to the state, so its first characters decide the case. With
    // `&error=access_denied` the state stays whole and a new parameter follows; with `x&code=abc`
    // the state grows by an `x` and no longer matches.
    browser.get("http://127.0.0.1:" + port + "/?state=" + state + query);
    // The clock moves only after the callback was answered, so the wait has dealt with it before
    // time runs out. Jumping 301 seconds ends the wait without the test having to sit through it.
    if (then_advance != nullptr) then_advance->advance(std::chrono::seconds(301));
  };
}

// Neither case may reach the exchange. A callback without a code leaves the wait running, so the
// attempt ends by timeout, whereas a wrong state ends it at once with its own error.
TEST(oauth_sign_in, a_callback_without_a_valid_code_stores_nothing) {
  struct Case {
    std::string query;
    std::string text;
    int answered;
  };
  const Case cases[] = {
      // The user denied consent: no code, answered 404; the wait runs out.
      {"&error=access_denied", "auth_timeout", 404},
      // A code with another state is refused and the attempt ends refused.
      {"x&code=abc", "csrf_state_mismatch", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    signin_test::World world;
    signin_test::ScriptedBrowser browser(provider_answers(c.query, &world.wait_clock));
    const Result<auth::user::UserProfile> profile =
        world.env.run(oauth::do_sign_in(oauth::Provider::google, {}));
    browser.join();
    ASSERT_FALSE(profile.has_value());
    EXPECT_EQ(profile.error(), c.text);
    ASSERT_EQ(browser.hops().size(), 1U);
    EXPECT_EQ(browser.hops()[0].status, c.answered);
    EXPECT_EQ(world.env.stored().error(), "Not logged in");
    EXPECT_TRUE(world.env.server().requests_for("/api/auth/google/exchange").empty());
  }
}

TEST(oauth_sign_in, an_inactive_account_is_refused_and_nothing_is_stored) {
  signin_test::World world;
  // The exchange itself succeeds and even brings a key in `dek`; just `is_active` is false. The
  // refusal must therefore come before both the record and the key are written, as the last two
  // checks show.
  world.env.server().queue(
      "POST", "/api/auth/google/exchange",
      {.body = R"({"access_token":"a","access_expires_in":900,"refresh_token":"r",)"
               R"("refresh_expires_in":9000,"dek":"k","user":{"id":"u9","email":"x@y.test",)"
               R"("display_name":"X","is_active":false}})"});
  signin_test::ScriptedBrowser browser(signin_test::follow_all());
  const Result<auth::user::UserProfile> profile =
      world.env.run(oauth::do_sign_in(oauth::Provider::google, {}));
  browser.join();
  ASSERT_FALSE(profile.has_value());
  EXPECT_EQ(profile.error(), "User account is inactive");
  EXPECT_EQ(world.env.stored().error(), "Not logged in");
  EXPECT_EQ(auth::token::storage::load_db_key("u9"), std::nullopt);
}

TEST(oauth_sign_in, fails_before_waiting_when_the_browser_cannot_be_used) {
  struct Case {
    std::optional<std::string> consent_answer;  // nothing: the stand-in's own
    std::optional<std::string> opener_failure;
    std::string text;
    // Tells whether the opener was reached: true when it was called and failed, false when the
    // address was refused beforehand.
    bool opened;
  };
  const Case cases[] = {
      {std::nullopt, "no browser found", "Failed to open browser: no browser found", true},
      {R"({"url":"file:///etc/passwd"})", std::nullopt,
       "Failed to open browser: refusing an address that is not https", false},
      {R"({"url":"http://accounts.example.test/consent"})", std::nullopt,
       "Failed to open browser: refusing an address that is not https", false},
      {R"({"url":"http://127.0.0.1.example.test/consent"})", std::nullopt,
       "Failed to open browser: refusing an address that is not https", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    signin_test::World world;
    if (c.consent_answer) {
      world.env.server().queue("GET", "/api/auth/google/consent-url", {.body = *c.consent_answer});
    }
    // Held by pointer because the opener keeps the browser's address, so the object has to stay
    // where it was built.
    std::unique_ptr<signin_test::ScriptedBrowser> browser =
        c.opener_failure
            ? signin_test::ScriptedBrowser::failing(*c.opener_failure)
            : std::make_unique<signin_test::ScriptedBrowser>(signin_test::follow_all());
    const Result<auth::user::UserProfile> profile =
        world.env.run(oauth::do_sign_in(oauth::Provider::google, {}));
    ASSERT_FALSE(profile.has_value());
    EXPECT_EQ(profile.error(), c.text);
    EXPECT_EQ(browser->opened().size(), c.opened ? 1U : 0U);
    const auto consent = world.env.server().requests_for("/api/auth/google/consent-url");
    // The consent request carries the port, so the listener was bound before the failure, and the
    // request is where the test can learn the number.
    ASSERT_EQ(consent.size(), 1U);
    // No port stays bound.
    EXPECT_TRUE(signin_test::port_is_free(
        static_cast<std::uint16_t>(std::stoi(*consent[0].query("port")))));
  }
}

TEST(oauth_sign_in, a_failed_consent_request_ends_the_attempt) {
  signin_test::World world;
  world.env.server().queue("GET", "/api/auth/microsoft/consent-url",
                           {.status = 503, .body = "<html>maintenance</html>"});
  // Installed just to show that it is not used: without a consent URL there is nothing to open.
  signin_test::ScriptedBrowser browser(signin_test::follow_all());
  const Result<auth::user::UserProfile> profile =
      world.env.run(oauth::do_sign_in(oauth::Provider::microsoft, {}));
  ASSERT_FALSE(profile.has_value());
  EXPECT_EQ(profile.error(),
            "Backend /api/auth/microsoft/consent-url failed (503 Service Unavailable): "
            "<html>maintenance</html>");
  EXPECT_TRUE(browser.opened().empty());
}

}  // namespace
