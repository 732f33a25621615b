// The built-in routes, each through its main path and its refusals, with the
// server's clock under the test's control.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/crypto.h"
#include "core/encoding.h"
#include "devserver/devserver.h"
#include "devserver/wire.h"

namespace {

using devserver::Headers;
using devserver_test::Reply;
using Json = nlohmann::json;

// Works as a bearer token for dev-user-1 as soon as the server has started, without a sign-in or a
// call to issue_tokens.
constexpr const char* dev_token = "dev-access-token";

// The challenge goes out with the consent URL and the verifier only with the exchange, so the two
// must come from the same pair for an exchange to succeed.
struct Pkce {
  std::string verifier;
  std::string challenge;
};

// The challenge is the URL-safe Base64 form of the verifier's SHA-256 digest, which the tests
// append to a query string without escaping. The fixed default gives the same pair on each call;
// passing 64 'w' characters gives one that does not match it.
Pkce make_pkce(std::string verifier = std::string(64, 'v')) {
  const auto digest = core::crypto::sha256(verifier);
  return {verifier, core::encoding::base64url_encode(std::span<const std::uint8_t>(digest))};
}

// The query parameter of a URL, through the server's own reader.
std::optional<std::string> url_query(const std::string& url, std::string_view name) {
  devserver::Request r;
  r.target = url.substr(url.find('/', url.find("//") + 2));
  return r.query(name);
}

// With exceptions turned off, a body that is not JSON becomes a discarded value instead of
// throwing. It is not an object, so expect_error can report it together with the raw body.
Json json_of(const Reply& reply) { return Json::parse(reply.body, nullptr, false); }

// The back end's error body shape.
void expect_error(const Reply& reply, int status, std::string_view code) {
  EXPECT_EQ(reply.status, status) << reply.body;
  const Json body = json_of(reply);
  // Guards the lookups below, as value() throws on anything but an object. A failed ASSERT leaves
  // only this helper; the calling test goes on.
  ASSERT_TRUE(body.is_object()) << reply.body;
  EXPECT_EQ(body.value("code", ""), code) << reply.body;
  // Both keys must exist before at() reads them, because at() throws on a missing key.
  ASSERT_TRUE(body.contains("error") && body.contains("message")) << reply.body;
  EXPECT_TRUE(body.at("error").is_string()) << reply.body;
  EXPECT_EQ(body.at("error"), body.at("message")) << reply.body;
}

// Starts a new server for each test, so accounts, tokens and codes do not carry over from one to
// the next. The helpers build on each other: call sends a single request, consent_redirect uses it
// to walk through the consent steps, consent_code takes the code out of the redirect, and
// exchange_body wraps that code for an exchange route.
class DevserverRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    devserver::Options options;
    // The server reads the time through this pointer, so advancing clock_ ages tokens and codes at
    // once and no test has to sleep.
    options.clock = &clock_;
    // The refresh and login answers report these two lifetimes as 900 and 7200 seconds, so a
    // change here must be carried into those tests.
    options.access_token_lifetime = std::chrono::seconds{900};
    options.refresh_token_lifetime = std::chrono::seconds{7200};
    auto started = devserver::Server::start(options);
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test works with
    // an empty server_.
    ASSERT_TRUE(started.has_value()) << started.error();
    server_ = std::move(started).value();
  }

  // Leaving out the token sends no Authorization header at all, which is how the missing_token
  // cases are produced. An empty body likewise goes out without a Content-Type.
  Reply call(std::string_view method, std::string_view target,
             std::optional<std::string> token = std::nullopt, std::string_view body = {}) {
    Headers headers;
    if (token) headers.emplace_back("Authorization", "Bearer " + *token);
    if (!body.empty()) headers.emplace_back("Content-Type", "application/json");
    auto reply = devserver_test::send(server_->port(), method, target, headers, body);
    // The streamed message is evaluated only when the expectation fails, so error() is not called
    // on a reply that holds a value.
    EXPECT_TRUE(reply.has_value()) << reply.error();
    // ASSERT cannot be used in a function that returns a value, so a failed send is recorded above
    // and the test goes on with an empty Reply.
    return reply.has_value() ? std::move(reply).value() : Reply{};
  }

  // A second account, with tokens of its own.
  std::string add_user(std::string id, bool active = true) {
    devserver::User user;
    user.id = id;
    user.email = id + "@brisvale.test";
    user.display_name = "User " + id;
    user.avatar_url = "http://pictures.test/" + id;
    user.is_active = active;
    user.google_id = "google-" + id;
    EXPECT_TRUE(server_->add_user(user).has_value());
    // Tokens are issued for inactive accounts too; account_status depends on that to ask as one.
    const auto tokens = server_->issue_tokens(id);
    EXPECT_TRUE(tokens.has_value());
    return tokens.has_value() ? tokens->access_token : "";
  }

  // Asks a consent-URL route for its page, opens the page and returns the
  // redirect it sends the browser to.
  std::string consent_redirect(std::string_view consent_path, const Pkce& pkce,
                               std::optional<std::string> token = std::nullopt,
                               std::string_view login_hint = {}) {
    // Port 7878 has to agree with the default redirect_uri of exchange_body, since an exchange
    // naming another port is refused.
    const Reply url_reply = call(
        "GET", std::string(consent_path) + "?port=7878&state=st-1&code_challenge=" + pkce.challenge,
        token);
    EXPECT_EQ(url_reply.status, 200) << url_reply.body;
    std::string url = json_of(url_reply).value("url", "");
    // The next step cuts base_url off the front and sends the rest to this same server, so the
    // page must live there.
    EXPECT_TRUE(url.starts_with(server_->base_url() + "/")) << url;
    // The hint is appended as it is, so a caller must escape it first, as in "u2%40brisvale.test".
    // The '&' relies on the URL already having a query string.
    if (!login_hint.empty()) url += "&login_hint=" + std::string(login_hint);
    // The page is opened without a token even when its URL was requested with one, so a Calendar
    // code's account has to be fixed in the first step.
    const Reply page = call("GET", url.substr(server_->base_url().size()));
    EXPECT_EQ(page.status, 302) << page.body;
    return page.header("Location").value_or("");
  }

  // Each call walks both steps again and gives a new code, which matters because a code can be
  // exchanged only once. A redirect that has no code gives an empty string.
  std::string consent_code(std::string_view consent_path, const Pkce& pkce,
                           std::optional<std::string> token = std::nullopt,
                           std::string_view login_hint = {}) {
    return url_query(consent_redirect(consent_path, pkce, token, login_hint), "code").value_or("");
  }

  static std::string exchange_body(std::string_view code, const Pkce& pkce,
                                   std::string redirect_uri = "http://127.0.0.1:7878") {
    Json body{{"code", code},
              {"code_verifier", pkce.verifier},
              {"redirect_uri", redirect_uri},
              {"source", "app"}};
    return body.dump();
  }

  // Declared before server_ so that it is destroyed after it: members go in reverse order, and the
  // server was given a pointer to this clock.
  core::clock::ManualClock clock_;
  std::unique_ptr<devserver::Server> server_;
};

// ---- users ----

TEST_F(DevserverRoutes, user_by_google_id) {
  const Reply reply = call("GET", "/api/users/by-google/dev-google-1", dev_token);
  EXPECT_EQ(reply.status, 200);
  // Compared as raw text, which fixes the order of the keys and the explicit null for a missing
  // picture as well as the values.
  EXPECT_EQ(reply.body,
            R"({"id":"dev-user-1","email":"dev@brisvale.test","display_name":"Dev User",)"
            R"("avatar_url":null,"is_active":true})");
  add_user("u2");
  // The token need not belong to the account that is looked up: dev-user-1's token finds u2 here,
  // while the status route answers only for the caller's own account.
  const Json other = json_of(call("GET", "/api/users/by-google/google-u2", dev_token));
  EXPECT_EQ(other["id"], "u2");
  EXPECT_EQ(other["avatar_url"], "http://pictures.test/u2");
  expect_error(call("GET", "/api/users/by-google/unknown", dev_token), 404, "user_not_found");
}

TEST_F(DevserverRoutes, bearer_token_refusals) {
  const auto expiring = server_->issue_tokens("dev-user-1", std::chrono::seconds{60});
  ASSERT_TRUE(expiring.has_value());
  // Moves the clock by exactly the token's lifetime, so the expired case sits right on the limit.
  clock_.advance(std::chrono::seconds{60});
  struct Case {
    const char* name;
    Headers headers;
    const char* code;
  };
  // Another scheme or an empty token counts as no token at all. A token the server does not know
  // is invalid, and one it knows but whose time is up is expired.
  const Case cases[] = {
      {"no header", {}, "missing_token"},
      {"other scheme", {{"Authorization", "Basic abc"}}, "missing_token"},
      {"empty token", {{"Authorization", "Bearer "}}, "missing_token"},
      {"unknown token", {{"Authorization", "Bearer nobody"}}, "invalid_token"},
      {"expired token", {{"Authorization", "Bearer " + expiring->access_token}}, "token_expired"},
  };
  const char* targets[] = {"/api/users/by-google/dev-google-1", "/api/users/dev-user-1/status",
                           "/api/auth/db-key"};
  for (const Case& c : cases) {
    for (const char* target : targets) {
      SCOPED_TRACE(std::string(c.name) + " " + target);
      // Sends directly because call can only build a Bearer header, and one of the cases needs a
      // different scheme.
      const auto reply = devserver_test::send(server_->port(), "GET", target, c.headers);
      ASSERT_TRUE(reply.has_value()) << reply.error();
      expect_error(*reply, 401, c.code);
    }
  }
}

// The expiry second itself is already too late: a 60 second token works at second 59 and is
// refused at second 60.
TEST_F(DevserverRoutes, access_token_is_valid_until_its_expiry_second) {
  const auto tokens = server_->issue_tokens("dev-user-1", std::chrono::seconds{60});
  ASSERT_TRUE(tokens.has_value());
  clock_.advance(std::chrono::seconds{59});
  EXPECT_EQ(call("GET", "/api/auth/db-key", tokens->access_token).status, 200);
  clock_.advance(std::chrono::seconds{1});
  expect_error(call("GET", "/api/auth/db-key", tokens->access_token), 401, "token_expired");
}

TEST_F(DevserverRoutes, account_status) {
  // Being inactive does not block the bearer token: this account can still read its own status,
  // which is how a client learns of the deactivation.
  const std::string inactive_token = add_user("sleepy", false);
  struct Case {
    const char* name;
    std::string token;
    std::string target;
    int status;
    std::string body;
  };
  // An existing account of someone else gets the same 404 as an id that does not exist, so the
  // answer does not tell the two apart.
  const Case cases[] = {
      {"own active account", dev_token, "/api/users/dev-user-1/status", 200,
       R"({"id":"dev-user-1","is_active":true})"},
      {"own inactive account", inactive_token, "/api/users/sleepy/status", 200,
       R"({"id":"sleepy","is_active":false})"},
      {"someone else's account", dev_token, "/api/users/sleepy/status", 404, ""},
      {"unknown account", dev_token, "/api/users/ghost/status", 404, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply reply = call("GET", c.target, c.token);
    if (c.status == 200) {
      EXPECT_EQ(reply.status, 200);
      EXPECT_EQ(reply.body, c.body);
    } else {
      // The body column is left empty for refusals and is not compared; expect_error checks the
      // shape instead.
      expect_error(reply, c.status, "user_not_found");
    }
  }
}

TEST_F(DevserverRoutes, delete_account_removes_user_and_tokens) {
  const Reply reply = call("DELETE", "/api/users/me", dev_token);
  EXPECT_EQ(reply.status, 200);
  EXPECT_FALSE(server_->user("dev-user-1").has_value());
  // The answer is invalid_token and not user_not_found, because the token went with the account
  // and the request already fails at the bearer check.
  expect_error(call("GET", "/api/users/dev-user-1/status", dev_token), 401, "invalid_token");
  expect_error(
      call("POST", "/api/auth/refresh", std::nullopt, R"({"refresh_token":"dev-refresh-token"})"),
      401, "invalid_refresh_token");
  expect_error(call("DELETE", "/api/users/me"), 401, "missing_token");
}

// ---- tokens and key ----

TEST_F(DevserverRoutes, refresh_rotates_tokens) {
  // The refresh token in the body is the only credential; no Authorization header is sent. The
  // device_id is optional, as the later refresh calls leave it out.
  const Reply reply = call("POST", "/api/auth/refresh", std::nullopt,
                           R"({"refresh_token":"dev-refresh-token","device_id":"machine-1"})");
  ASSERT_EQ(reply.status, 200) << reply.body;
  const Json body = json_of(reply);
  ASSERT_TRUE(body["access_token"].is_string());
  ASSERT_TRUE(body["refresh_token"].is_string());
  EXPECT_EQ(body["access_expires_in"], 900);
  EXPECT_EQ(body["refresh_expires_in"], 7200);
  EXPECT_NE(body["refresh_token"], "dev-refresh-token");
  // The new access token works, the spent refresh token does not.
  EXPECT_EQ(call("GET", "/api/auth/db-key", body["access_token"].get<std::string>()).status, 200);
  // Refreshing spends the token that was sent, so presenting it a second time is answered like a
  // token the server has never seen.
  expect_error(
      call("POST", "/api/auth/refresh", std::nullopt, R"({"refresh_token":"dev-refresh-token"})"),
      401, "invalid_refresh_token");
  // The new refresh token expires on its own clock.
  clock_.advance(std::chrono::seconds{7200});
  // This token has not been spent, so the refusal is refresh_expired and not
  // invalid_refresh_token. The clock stands exactly 7200 seconds after the issue, which shows that
  // the limit itself counts as expired.
  const Json again{{"refresh_token", body["refresh_token"]}};
  expect_error(call("POST", "/api/auth/refresh", std::nullopt, again.dump()), 401,
               "refresh_expired");
}

TEST_F(DevserverRoutes, refresh_refusals) {
  struct Case {
    const char* body;
    int status;
    const char* code;
  };
  // A well-formed request with an unknown token is a 401. A missing key, a value that is not a
  // string, a body that is not an object and text that is not JSON are all 400.
  const Case cases[] = {
      {R"({"refresh_token":"unknown"})", 401, "invalid_refresh_token"},
      {R"({})", 400, "invalid_request"},
      {R"({"refresh_token":7})", 400, "invalid_request"},
      {R"([])", 400, "invalid_request"},
      {"not json", 400, "invalid_request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    expect_error(call("POST", "/api/auth/refresh", std::nullopt, c.body), c.status, c.code);
  }
}

TEST_F(DevserverRoutes, database_key_is_32_bytes_stable_and_per_user) {
  const std::string other = add_user("u2");
  const Json first = json_of(call("GET", "/api/auth/db-key", dev_token));
  const Json second = json_of(call("GET", "/api/auth/db-key", dev_token));
  const Json theirs = json_of(call("GET", "/api/auth/db-key", other));
  // Without this check, get<std::string>() further down would throw on an error body instead of
  // failing with a readable message.
  ASSERT_TRUE(first["dek"].is_string());
  // Whole answers are compared, so a second request must neither make a new key nor add a field
  // that varies.
  EXPECT_EQ(first, second);
  EXPECT_NE(first["dek"], theirs["dek"]);
  EXPECT_EQ(first["dek"], server_->db_key("dev-user-1").value());
  const auto bytes = core::encoding::base64_decode(first["dek"].get<std::string>());
  ASSERT_TRUE(bytes.has_value());
  // The length is that of the decoded bytes; the Base64 text in the answer is longer.
  EXPECT_EQ(bytes->size(), 32u);
}

TEST_F(DevserverRoutes, seeded_database_key_is_used_as_given) {
  devserver::User user;
  user.id = "keyed";
  user.email = "k@x.test";
  user.display_name = "K";
  // This is not a 32-byte key in Base64, and it still comes back unchanged, so a key supplied with
  // the account is neither checked nor encoded again.
  user.db_key = "my-key";
  ASSERT_TRUE(server_->add_user(user).has_value());
  const auto tokens = server_->issue_tokens("keyed");
  ASSERT_TRUE(tokens.has_value());
  EXPECT_EQ(call("GET", "/api/auth/db-key", tokens->access_token).body, R"({"dek":"my-key"})");
}

// ---- provider sign-in ----

TEST_F(DevserverRoutes, consent_url_answers_a_page_that_redirects_to_the_loopback_port) {
  const Pkce pkce = make_pkce();
  for (const char* provider : {"google", "microsoft"}) {
    SCOPED_TRACE(provider);
    const std::string location =
        consent_redirect(std::string("/api/auth/") + provider + "/consent-url", pkce);
    // Only the start is compared, as the server chooses the code. The state must come back exactly
    // as it was sent.
    EXPECT_TRUE(location.starts_with("http://127.0.0.1:7878/?code=")) << location;
    EXPECT_EQ(url_query(location, "state"), "st-1");
  }
  const auto seen = server_->requests_for("/api/auth/google/consent-url");
  // Two providers were asked, but the log is looked up by path, so just the Google request is
  // found.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].query("code_challenge"), pkce.challenge);
}

TEST_F(DevserverRoutes, consent_url_refusals) {
  struct Case {
    std::string target;
    int status;
    const char* code;
  };
  // Each of port, state and code_challenge is left out once. Ports 0 and 65536 lie just outside
  // the valid range of 1 to 65535, and "12x" shows that trailing characters are refused and not
  // dropped to give 12.
  const Case cases[] = {
      {"/api/auth/yahoo/consent-url?port=1&state=s&code_challenge=c", 404, "unknown_provider"},
      {"/api/auth/google/consent-url?state=s&code_challenge=c", 400, "invalid_request"},
      {"/api/auth/google/consent-url?port=1&code_challenge=c", 400, "invalid_request"},
      {"/api/auth/google/consent-url?port=1&state=s", 400, "invalid_request"},
      {"/api/auth/google/consent-url?port=0&state=s&code_challenge=c", 400, "invalid_request"},
      {"/api/auth/google/consent-url?port=65536&state=s&code_challenge=c", 400, "invalid_request"},
      {"/api/auth/google/consent-url?port=12x&state=s&code_challenge=c", 400, "invalid_request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    expect_error(call("GET", c.target), c.status, c.code);
  }
}

TEST_F(DevserverRoutes, google_exchange_answers_the_login_response) {
  const Pkce pkce = make_pkce();
  const std::string code = consent_code("/api/auth/google/consent-url", pkce);
  const Reply reply =
      call("POST", "/api/auth/google/exchange", std::nullopt, exchange_body(code, pkce));
  ASSERT_EQ(reply.status, 200) << reply.body;
  const Json body = json_of(reply);
  EXPECT_EQ(body["access_expires_in"], 900);
  EXPECT_EQ(body["refresh_expires_in"], 7200);
  // Both sides are parsed, so key order and the line break in the literal do not matter here,
  // unlike in user_by_google_id.
  EXPECT_EQ(body["user"], Json::parse(R"({"id":"dev-user-1","email":"dev@brisvale.test",
      "display_name":"Dev User","avatar_url":null,"is_active":true})"));
  EXPECT_TRUE(body["google_access_token"].is_string());
  EXPECT_EQ(body["google_access_expires_in"], 3599);
  EXPECT_EQ(body["dek"], server_->db_key("dev-user-1").value());
  // The request carried no web_state, and a provider exchange adds a ticket only when there is
  // one.
  EXPECT_FALSE(body.contains("web_session_ticket"));
  // The issued tokens are live.
  EXPECT_EQ(call("GET", "/api/auth/db-key", body["access_token"].get<std::string>()).status, 200);
  // The new refresh token is tried as well, since the answer could hold a well-formed string that
  // the server does not accept.
  const Json refresh{{"refresh_token", body["refresh_token"]}};
  EXPECT_EQ(call("POST", "/api/auth/refresh", std::nullopt, refresh.dump()).status, 200);
}

TEST_F(DevserverRoutes, microsoft_exchange_has_no_google_token) {
  const Pkce pkce = make_pkce();
  const std::string code = consent_code("/api/auth/microsoft/consent-url", pkce);
  const Json body = json_of(
      call("POST", "/api/auth/microsoft/exchange", std::nullopt, exchange_body(code, pkce)));
  // Proves that the exchange succeeded. An error body has no Google keys either, so the two checks
  // below would mean nothing without this one.
  EXPECT_TRUE(body["access_token"].is_string());
  EXPECT_FALSE(body.contains("google_access_token"));
  EXPECT_FALSE(body.contains("google_access_expires_in"));
}

TEST_F(DevserverRoutes, the_consent_page_signs_in_the_hinted_account) {
  add_user("u2");
  const Pkce pkce = make_pkce();
  struct Case {
    std::string hint;
    std::string user;
  };
  // An empty hint leaves login_hint off the URL, and dev-user-1 is signed in. A hint can be an
  // account's id or its email address; the address is written with %40 because consent_redirect
  // does not escape it.
  const Case cases[] = {{"", "dev-user-1"}, {"u2", "u2"}, {"u2%40brisvale.test", "u2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hint);
    const std::string code = consent_code("/api/auth/google/consent-url", pkce, {}, c.hint);
    const Json body =
        json_of(call("POST", "/api/auth/google/exchange", std::nullopt, exchange_body(code, pkce)));
    EXPECT_EQ(body["user"]["id"], c.user);
  }
  // Opens the page directly, without asking for a consent URL first, so that the page's own checks
  // are reached.
  const Reply unknown = call("GET",
                             "/oauth/consent?flow=google&port=7878&state=s&code_challenge=c"
                             "&login_hint=ghost");
  EXPECT_EQ(unknown.status, 400);
  // The browser gets an HTML page here and not the JSON error body, so expect_error would not fit.
  EXPECT_EQ(unknown.header("Content-Type"), "text/html; charset=utf-8");
  // The value web is not accepted as a flow on this page; browser sign-in has its own page at
  // /api/auth/web/sign-in.
  EXPECT_EQ(call("GET", "/oauth/consent?flow=web&port=7878&state=s&code_challenge=c").status, 400);
  EXPECT_EQ(call("GET", "/oauth/consent?flow=google&state=s&code_challenge=c").status, 400);
}

TEST_F(DevserverRoutes, exchange_refusals) {
  const std::string inactive = "sleepy";
  add_user(inactive, false);
  const Pkce pkce = make_pkce();
  const Pkce other = make_pkce(std::string(64, 'w'));
  // Each row departs from a working exchange in one point, so its refusal can be traced to that
  // point.
  struct Case {
    const char* name;
    const char* provider;     // where the code comes from
    const char* exchange_at;  // where it is exchanged
    std::string hint;
    std::string verifier;
    std::string redirect_uri;
    // When set, the code is first exchanged successfully and the checked request is the second
    // use.
    bool reuse;
    int status;
    const char* code;
  };
  const std::string good_uri = "http://127.0.0.1:7878";
  // The redirect_uri is compared exactly: port 7879 instead of 7878 fails, and so does a single
  // trailing slash. The inactive account does get a code from the consent page and is turned away
  // only here, with 403 and not 400.
  const Case cases[] = {
      {"code used twice", "google", "google", "", pkce.verifier, good_uri, true, 400,
       "invalid_grant"},
      {"wrong verifier", "google", "google", "", other.verifier, good_uri, false, 400,
       "invalid_grant"},
      {"other redirect port", "google", "google", "", pkce.verifier, "http://127.0.0.1:7879", false,
       400, "invalid_grant"},
      {"redirect with a path", "google", "google", "", pkce.verifier, good_uri + "/", false, 400,
       "invalid_grant"},
      {"code of another provider", "microsoft", "google", "", pkce.verifier, good_uri, false, 400,
       "invalid_grant"},
      {"inactive account", "google", "google", inactive, pkce.verifier, good_uri, false, 403,
       "user_inactive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new code for each row keeps a code spent by one case from deciding the result of the next.
    const std::string code =
        consent_code(std::string("/api/auth/") + c.provider + "/consent-url", pkce, {}, c.hint);
    const std::string path = std::string("/api/auth/") + c.exchange_at + "/exchange";
    // Built by hand and not with exchange_body, because the wrong-verifier row needs a verifier
    // that does not belong to the pair behind the challenge.
    Json body{{"code", code}, {"code_verifier", c.verifier}, {"redirect_uri", c.redirect_uri}};
    if (c.reuse) {
      // The first use has to succeed, or the refusal of the second would say nothing about reuse.
      ASSERT_EQ(call("POST", path, std::nullopt, body.dump()).status, 200);
    }
    expect_error(call("POST", path, std::nullopt, body.dump()), c.status, c.code);
  }
  // Malformed bodies.
  const char* bodies[] = {R"({"code_verifier":"v","redirect_uri":"x"})",
                          R"({"code":"c","redirect_uri":"x"})",
                          R"({"code":"c","code_verifier":"v"})", "[1]", ""};
  // The first three bodies each lack one of the required keys; then come an array and an empty
  // body, which call sends without a Content-Type.
  for (const char* b : bodies) {
    SCOPED_TRACE(b);
    expect_error(call("POST", "/api/auth/google/exchange", std::nullopt, b), 400,
                 "invalid_request");
  }
  // The body "{}" lacks its keys too, yet the answer is unknown_provider, so the provider is
  // checked before the body.
  expect_error(call("POST", "/api/auth/yahoo/exchange", std::nullopt, "{}"), 404,
               "unknown_provider");
}

TEST_F(DevserverRoutes, a_code_expires_after_ten_minutes) {
  const Pkce pkce = make_pkce();
  const std::string code = consent_code("/api/auth/google/consent-url", pkce);
  // Exactly ten minutes is already too late, the same rule at the limit as for access and refresh
  // tokens.
  clock_.advance(std::chrono::minutes{10});
  expect_error(call("POST", "/api/auth/google/exchange", std::nullopt, exchange_body(code, pkce)),
               400, "invalid_grant");
}

// ---- browser sign-in ----

struct PageLink {
  std::string user;
  std::string method;
  // Holds the link after page_links has turned its escaped ampersands back, so url_query can read
  // it directly.
  std::string href;
};

// Finds links by the exact order and spelling of their attributes. If the page's markup changes,
// the result is an empty list and not an error, so callers assert the size before they index into
// it.
std::vector<PageLink> page_links(const std::string& html) {
  // The re delimiter is needed because the pattern itself contains a closing parenthesis followed
  // by a quote, which would end a plain raw string early. Being static, the pattern is compiled
  // only once.
  static const std::regex link(
      R"re(<a class="continue" data-user="([^"]*)" data-method="([^"]*)" href="([^"]*)">)re");
  std::vector<PageLink> links;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), link); it != std::sregex_iterator();
       ++it) {
    std::string href = (*it)[3];
    // In an HTML attribute each '&' is written as an entity of five characters, and url_query
    // would not split the parameters correctly without this step. Each pass shortens the string,
    // so the loop ends.
    for (std::size_t at; (at = href.find("&amp;")) != std::string::npos;) href.replace(at, 5, "&");
    links.push_back({(*it)[1], (*it)[2], href});
  }
  return links;
}

TEST_F(DevserverRoutes, sign_in_page_offers_each_account_and_method) {
  add_user("u2");
  const Pkce pkce = make_pkce();
  const Reply page =
      call("GET", "/api/auth/web/sign-in?port=7878&state=nonce-1&code_challenge=" + pkce.challenge);
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
  const auto links = page_links(page.body);
  // Two accounts times three methods, with the methods of one account next to each other.
  ASSERT_EQ(links.size(), 6u);
  const char* methods[] = {"web", "google", "microsoft"};
  for (std::size_t i = 0; i < links.size(); ++i) {
    SCOPED_TRACE(links[i].href);
    // Account and method both follow from the index: link 4 has 4 >= 3 and 4 % 3 = 1, so it is u2
    // with google.
    EXPECT_EQ(links[i].user, i < 3 ? "dev-user-1" : "u2");
    EXPECT_EQ(links[i].method, methods[i % 3]);
    EXPECT_TRUE(links[i].href.starts_with("http://127.0.0.1:7878/?code=code-"));
    // The page adds the method to the state it was given, so the client that sent "nonce-1" gets
    // back "nonce-1.google" and can tell which exchange route to use.
    EXPECT_EQ(url_query(links[i].href, "state"), "nonce-1." + links[i].method);
  }
  EXPECT_EQ(call("GET", "/api/auth/web/sign-in?port=7878&state=s").status, 400);
}

TEST_F(DevserverRoutes, sign_in_page_shows_the_error_it_was_sent_back_with) {
  struct Case {
    const char* code;
    const char* text;
  };
  // The last row is an unknown code and gets the same text as sign_in_failed. Decoded it reads as
  // a script tag, so the second check below shows that the value is not copied into the page as
  // markup.
  const Case cases[] = {{"expired", "The sign-in link expired. Please try again."},
                        {"user_inactive", "This account is deactivated."},
                        {"provider_cancelled", "Sign-in was cancelled at the provider."},
                        {"provider_failed", "The provider could not sign you in."},
                        {"sign_in_failed", "Sign-in failed. Please try again."},
                        {"%3Cscript%3E", "Sign-in failed. Please try again."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const Reply page =
        call("GET",
             std::string("/api/auth/web/sign-in?port=1&state=s&code_challenge=c&error=") + c.code);
    EXPECT_NE(page.body.find(c.text), std::string::npos) << page.body;
    EXPECT_EQ(page.body.find("<script>"), std::string::npos);
  }
}

TEST_F(DevserverRoutes, web_exchange_gives_a_ticket_for_the_opening_page) {
  const Pkce pkce = make_pkce();
  const auto links = page_links(
      call("GET", "/api/auth/web/sign-in?port=7878&state=n&code_challenge=" + pkce.challenge).body);
  // Only dev-user-1 exists here, so there is one link for each method, and link 0 is the page's
  // own web method.
  ASSERT_EQ(links.size(), 3u);
  const std::string code = url_query(links[0].href, "code").value_or("");
  // No redirect_uri is sent: the web exchange does without it, while a provider's exchange answers
  // 400 when it is missing.
  const Json request{{"code", code}, {"code_verifier", pkce.verifier}, {"source", "app"}};
  const Reply reply = call("POST", "/api/auth/web/exchange", std::nullopt, request.dump());
  ASSERT_EQ(reply.status, 200) << reply.body;
  const Json body = json_of(reply);
  EXPECT_EQ(body["user"]["id"], "dev-user-1");
  EXPECT_FALSE(body.contains("google_access_token"));
  // Converting the ticket to a string on the next line throws if the value has another type, so
  // the type is asserted first.
  ASSERT_TRUE(body["web_session_ticket"].is_string());
  const std::string ticket = body["web_session_ticket"];

  const Reply opening = call("GET", "/api/auth/web/opening?ticket=" + ticket);
  EXPECT_EQ(opening.status, 200);
  EXPECT_NE(opening.body.find("Signed in as dev@brisvale.test"), std::string::npos);
  EXPECT_EQ(call("GET", "/api/auth/web/opening?ticket=" + ticket).status, 400);  // spent
  EXPECT_EQ(call("GET", "/api/auth/web/opening?ticket=forged").status, 400);
  // A request without a ticket still gets the page; only a ticket that is spent or unknown is
  // refused.
  EXPECT_EQ(call("GET", "/api/auth/web/opening").status, 200);
  // A web code cannot be used at a provider's exchange, nor twice.
  expect_error(call("POST", "/api/auth/web/exchange", std::nullopt, request.dump()), 400,
               "invalid_grant");
}

TEST_F(DevserverRoutes, provider_exchange_with_web_state_gives_a_ticket) {
  const Pkce pkce = make_pkce();
  const auto links = page_links(
      call("GET", "/api/auth/web/sign-in?port=7878&state=n&code_challenge=" + pkce.challenge).body);
  ASSERT_EQ(links.size(), 3u);
  // Links 1 and 2 are google and microsoft. Link 0 is left unspent, so its refusal after the loop
  // cannot come from reuse.
  for (std::size_t i : {1u, 2u}) {
    SCOPED_TRACE(links[i].method);
    Json request = Json::parse(exchange_body(url_query(links[i].href, "code").value(), pkce));
    // This is the bare state given to the sign-in page, without the ".google" or ".microsoft" that
    // the link adds. Sending it is what makes a provider's exchange answer with a ticket.
    request["web_state"] = "n";
    const Json body = json_of(
        call("POST", "/api/auth/" + links[i].method + "/exchange", std::nullopt, request.dump()));
    EXPECT_TRUE(body["web_session_ticket"].is_string()) << body;
    EXPECT_EQ(body.contains("google_access_token"), links[i].method == "google");
  }
  // The page's own method is refused at a provider's exchange.
  expect_error(call("POST", "/api/auth/google/exchange", std::nullopt,
                    exchange_body(url_query(links[0].href, "code").value(), pkce)),
               400, "invalid_grant");
}

// ---- Calendar ----

TEST_F(DevserverRoutes, calendar_connect) {
  const Pkce pkce = make_pkce();
  // Unlike the sign-in consent URLs, this one needs a bearer token, because the grant is tied to
  // an account that already exists.
  expect_error(call("GET",
                    "/api/auth/google/calendar/consent-url?port=7878&state=s"
                    "&code_challenge=c"),
               401, "missing_token");
  const std::string code =
      consent_code("/api/auth/google/calendar/consent-url", pkce, std::string(dev_token));
  const std::string body = exchange_body(code, pkce);
  // This refusal must not spend the code, as the same body is accepted right after it once a token
  // is sent.
  expect_error(call("POST", "/api/auth/google/calendar/connect", std::nullopt, body), 401,
               "missing_token");
  const Reply reply = call("POST", "/api/auth/google/calendar/connect", dev_token, body);
  ASSERT_EQ(reply.status, 200) << reply.body;
  const Json answer = json_of(reply);
  EXPECT_TRUE(answer["google_access_token"].is_string());
  EXPECT_EQ(answer["google_access_expires_in"], 3599);
  // The same body for the third time, now refused because the successful call used up its code.
  expect_error(call("POST", "/api/auth/google/calendar/connect", dev_token, body), 400,
               "invalid_grant");
}

TEST_F(DevserverRoutes, calendar_code_belongs_to_the_account_that_asked) {
  const std::string other = add_user("u2");
  const Pkce pkce = make_pkce();
  const std::string code =
      consent_code("/api/auth/google/calendar/consent-url", pkce, std::string(dev_token));
  // The token, verifier and redirect are all valid, so only the account differs from the one that
  // asked for the code.
  expect_error(call("POST", "/api/auth/google/calendar/connect", other, exchange_body(code, pkce)),
               400, "invalid_grant");
  // A sign-in code is no Calendar grant either.
  const std::string sign_in = consent_code("/api/auth/google/consent-url", pkce);
  // Here the account and the verifier do match; the code is refused because it was issued for
  // signing in.
  expect_error(
      call("POST", "/api/auth/google/calendar/connect", dev_token, exchange_body(sign_in, pkce)),
      400, "invalid_grant");
}

// ---- meetings ----

TEST_F(DevserverRoutes, meeting_start_and_end) {
  const Reply started = call("POST", "/api/meetings/start", dev_token);
  ASSERT_EQ(started.status, 200) << started.body;
  const Json body = json_of(started);
  // Converting to std::string throws if the id is not a string, which ends the test here.
  const std::string id = body["meeting_id"];
  EXPECT_FALSE(id.empty());
  EXPECT_TRUE(body["meeting_session_token"].is_string());
  // 1 January 2026 00:00 UTC is the manual clock's start; sessions last 8 hours.
  EXPECT_EQ(body["expires_at"], "2026-01-01T08:00:00Z");
  // A second meeting can start while the first is still open, and it gets an id of its own.
  const Json second = json_of(call("POST", "/api/meetings/start", dev_token));
  EXPECT_NE(second["meeting_id"], id);

  EXPECT_EQ(call("POST", "/api/meetings/" + id + "/end", dev_token).status, 200);
  EXPECT_EQ(call("POST", "/api/meetings/" + id + "/end", dev_token).status, 200);  // idempotent
  expect_error(call("POST", "/api/meetings/mtg-999/end", dev_token), 404, "meeting_not_found");
  const std::string other = add_user("u2");
  // Uses the second meeting, which has not been ended, so the caller's account is the only reason
  // for the refusal. The answer is the same as for an id that does not exist.
  expect_error(
      call("POST", "/api/meetings/" + second["meeting_id"].get<std::string>() + "/end", other), 404,
      "meeting_not_found");
  expect_error(call("POST", "/api/meetings/start"), 401, "missing_token");
  expect_error(call("POST", "/api/meetings/" + id + "/end"), 401, "missing_token");
}

// ---- agent steps ----

TEST_F(DevserverRoutes, meeting_search_agent_step_calls_search_meetings_then_answers) {
  // Json::array is spelled out because nlohmann reads plain braces as an object when each element
  // is a pair that starts with a string.
  const Json tools = Json::array(
      {{{"type", "function"},
        {"function",
         {{"name", "search_meetings"}, {"description", "d"}, {"parameters", Json::object()}}}}});
  // Two user messages are sent so that the test can tell which one becomes the search query: it is
  // the last, "budget owners", and not "earlier".
  Json body{{"messages", Json::array({{{"role", "user"}, {"content", "earlier"}},
                                      {{"role", "assistant"}, {"content", "ok"}},
                                      {{"role", "user"}, {"content", "budget owners"}}})},
            {"tools", tools},
            {"request_id", "r-1"}};
  const Reply first = call("POST", "/api/ai/agent/step", dev_token, body.dump());
  ASSERT_EQ(first.status, 200) << first.body;
  const Json call_reply = json_of(first);
  // A step that asks for a tool has a null content, so a client must look at tool_calls before it
  // reads any text.
  EXPECT_TRUE(call_reply["content"].is_null()) << first.body;
  ASSERT_EQ(call_reply["tool_calls"].size(), 1u) << first.body;
  const Json& tool_call = call_reply["tool_calls"][0];
  EXPECT_EQ(tool_call["type"], "function");
  EXPECT_EQ(tool_call["function"]["name"], "search_meetings");
  // The arguments arrive as a string that holds JSON, not as a nested object, and need a second
  // parse.
  EXPECT_EQ(Json::parse(tool_call["function"]["arguments"].get<std::string>()),
            Json({{"query", "budget owners"}}));

  // Plays the client's part: the server's own tool call goes back into the history, followed by a
  // tool message that repeats its id. With that result present, the next step answers in text and
  // does not ask for the search again.
  body["messages"].push_back(
      {{"role", "assistant"}, {"content", nullptr}, {"tool_calls", call_reply["tool_calls"]}});
  body["messages"].push_back(
      {{"role", "tool"}, {"tool_call_id", tool_call["id"]}, {"content", "[]"}});
  const Reply second = call("POST", "/api/ai/agent/step", dev_token, body.dump());
  ASSERT_EQ(second.status, 200) << second.body;
  const Json answer = json_of(second);
  // empty() holds for null as well as for an empty list, so either form passes.
  EXPECT_TRUE(answer["tool_calls"].empty()) << second.body;
  const std::string text = answer["content"];
  EXPECT_NE(text.find("local stand-in"), std::string::npos) << text;
  EXPECT_NE(text.find("1 tool result"), std::string::npos) << text;

  // Without the meeting search's tool the step is answered as before.
  body.erase("tools");
  // Replaces the whole history, so the earlier tool call and its result cannot affect this last
  // step.
  body["messages"] = Json::array({{{"role", "user"}, {"content", "hi"}}});
  const Json plain = json_of(call("POST", "/api/ai/agent/step", dev_token, body.dump()));
  EXPECT_FALSE(plain.contains("tool_calls")) << plain.dump();
  EXPECT_EQ(plain["stop_reason"], "end_turn");
}

// ---- sign-out ----

TEST_F(DevserverRoutes, logout_revokes_the_accounts_tokens) {
  // The refusals come first because the successful logout below revokes dev_token. The user_id
  // must name the token's own account: another id gives 403, and leaving it out gives 400.
  expect_error(call("POST", "/api/auth/logout", dev_token, R"({"user_id":"someone"})"), 403,
               "forbidden");
  expect_error(call("POST", "/api/auth/logout", dev_token, R"({})"), 400, "invalid_request");
  expect_error(call("POST", "/api/auth/logout", std::nullopt, R"({"user_id":"dev-user-1"})"), 401,
               "missing_token");
  EXPECT_EQ(call("POST", "/api/auth/logout", dev_token, R"({"user_id":"dev-user-1"})").status, 200);
  expect_error(call("GET", "/api/auth/db-key", dev_token), 401, "invalid_token");
  // Only the access token was presented, but the account's refresh token is revoked along with it.
  expect_error(
      call("POST", "/api/auth/refresh", std::nullopt, R"({"refresh_token":"dev-refresh-token"})"),
      401, "invalid_refresh_token");
  EXPECT_TRUE(server_->user("dev-user-1").has_value());  // the account stays
}

// ---- table ----

TEST_F(DevserverRoutes, unknown_paths_and_methods) {
  // No token is sent, and the answer is still 404 and not 401, so an unknown path is refused
  // before any bearer check.
  expect_error(call("GET", "/api/nothing"), 404, "not_found");
  // The path exists for POST, so the wrong method gives 405 and not 404.
  expect_error(call("GET", "/api/meetings/start", dev_token), 405, "method_not_allowed");
  expect_error(call("POST", "/api/users/me", dev_token), 405, "method_not_allowed");
  // An empty id matches no route, so the code is not_found and not the user_not_found of a failed
  // lookup.
  expect_error(call("GET", "/api/users/by-google/", dev_token), 404, "not_found");
}

TEST_F(DevserverRoutes, path_ids_are_percent_decoded) {
  devserver::User user;
  // The slash matters most here: left unescaped in a path, it would split the id into two
  // segments.
  user.id = "a b/c";
  user.email = "x@x.test";
  user.display_name = "X";
  user.google_id = "g/1";
  ASSERT_TRUE(server_->add_user(user).has_value());
  const auto tokens = server_->issue_tokens("a b/c");
  ASSERT_TRUE(tokens.has_value());
  // The path must be split before it is decoded. Decoding first would turn this into "/api/users/a
  // b/c/status", which has one segment too many for the route.
  const Reply status = call("GET", "/api/users/a%20b%2Fc/status", tokens->access_token);
  EXPECT_EQ(status.status, 200) << status.body;
  const Reply lookup = call("GET", "/api/users/by-google/g%2F1", tokens->access_token);
  EXPECT_EQ(json_of(lookup)["id"], "a b/c");
}

}  // namespace
