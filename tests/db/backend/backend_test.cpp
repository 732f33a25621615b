/*
 * Tests the backend client against a scripted peer on the loopback interface, so that requests and
 * replies are real HTTP. A call first asks the process-wide token source for a bearer token, and
 * only with one in hand does it contact the server. The tests install a source for a scope, run
 * one coroutine to its end, then compare the user or exact error text and the requests the peer
 * recorded. The last test covers the shared client built from the environment.
 */
#include "db/backend/backend.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auth/token.h"
#include "core/async_test_support.h"
#include "core/env.h"
#include "core/loopback_peer.h"
#include "speaker/microphone/types.h"

namespace {

using backend_auth::AuthError;
using db::backend::BackendClient;
using test_peer::LoopbackPeer;
using test_peer::PeerConnection;
using TokenOutcome = std::expected<std::string, AuthError>;
using namespace std::chrono_literals;

// The outcome is taken by value so that the coroutine frame owns a copy; a reference could dangle
// by the time the coroutine runs.
boost::asio::awaitable<TokenOutcome> answer_with(TokenOutcome outcome) { co_return outcome; }

// Installs a token source for one test and restores the default after it.
class TokenSourceScope {
 public:
  explicit TokenSourceScope(TokenOutcome outcome) {
    // The lambda holds its own copy and hands out the same outcome however often a token is asked
    // for.
    db::backend::set_token_source([outcome] { return answer_with(outcome); });
  }
  // The source is global to the process. Tests that expect "not logged in" depend on this reset,
  // because a source left behind would sign them in.
  ~TokenSourceScope() { db::backend::set_token_source(nullptr); }
};

std::shared_ptr<const BackendClient> client_for(std::string base_url,
                                                db::backend::Options options = {}) {
  // The address argument replaces whatever base_url the options carry, so callers set only the
  // other fields.
  options.base_url = std::move(base_url);
  auto client = BackendClient::create(std::move(options));
  EXPECT_TRUE(client.has_value()) << client.error();
  return *client;
}

template <class T>
T run(boost::asio::awaitable<T> task) {
  // Each call gets its own context, so no pending work passes from one request to the next.
  boost::asio::io_context context;
  return core::async::testing::run(context, std::move(task));
}

LoopbackPeer::Script answer_each(std::string answer) {
  // The script keeps a copy of the answer, since it runs after this function has returned, and
  // repeats it for each request until no more can be read.
  return [answer](PeerConnection& c) {
    while (c.read_request()) c.write(answer);
  };
}

const std::string dev_user = R"({"id":"u-1","email":"dev@brisvale.test","display_name":"Dev User",)"
                             R"("avatar_url":"https://img.test/a.png","is_active":true})";

TEST(backend_access_token, tags_each_refusal_of_the_token_source) {
  struct Case {
    TokenOutcome outcome;
    Result<std::string> expected;
  };
  // The error's kind chooses the tag and its message follows unchanged: a storage error "keychain
  // locked" becomes "[STORAGE] keychain locked". An empty message still leaves the tag and its
  // space.
  const Case cases[] = {
      {"bearer-1", "bearer-1"},
      {std::unexpected(AuthError::not_logged_in()), error("[AUTH_401] not logged in")},
      {std::unexpected(AuthError::unauthenticated("backend tokens missing")),
       error("[AUTH_401] backend tokens missing")},
      {std::unexpected(AuthError::unauthenticated("")), error("[AUTH_401] ")},
      {std::unexpected(AuthError::network("session changed during token refresh")),
       error("[NETWORK] session changed during token refresh")},
      {std::unexpected(AuthError::storage("keychain locked")), error("[STORAGE] keychain locked")},
  };
  // No peer is started for this address: the expected results depend on the token source alone.
  const auto client = client_for("http://127.0.0.1:9");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.value_or(c.expected.error()));
    // Declared inside the loop, so each case's source is removed before the next one is installed.
    TokenSourceScope source(c.outcome);
    EXPECT_EQ(run(client->access_token()), c.expected);
  }
}

TEST(backend_access_token, without_a_token_source_nobody_is_signed_in) {
  const auto client = client_for("http://127.0.0.1:9");
  EXPECT_EQ(run(client->access_token()), error("[AUTH_401] not logged in"));
}

TEST(get_user_by_google_id, sends_the_bearer_token_and_reads_the_user) {
  LoopbackPeer peer(answer_each(test_peer::response(200, "OK", dev_user)));
  TokenSourceScope source("tok-1");
  const auto got = run(client_for(peer.url(""))->get_user_by_google_id("g-1"));
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(*got, (db::backend::types::BackendUser{"u-1", "dev@brisvale.test", "Dev User",
                                                   "https://img.test/a.png", true}));
  const std::vector<std::string> requests = peer.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].starts_with("GET /api/users/by-google/g-1 HTTP/1.1\r\n")) << requests[0];
  // Searching with the line breaks on both sides matches a complete header line, not a part of a
  // longer one.
  EXPECT_NE(requests[0].find("\r\nAuthorization: Bearer tok-1\r\n"), std::string::npos);
}

TEST(get_user_by_google_id, each_reply_gives_the_user_or_the_exact_failure) {
  struct Case {
    std::string name;
    std::string answer;
    std::size_t max_body_bytes = 32 * 1024 * 1024;
    std::optional<std::string> avatar;  // of a user that reads
    std::string error_prefix;           // of a failure; exact unless it ends in ": "
  };
  // A failure status is reported from the code alone: the 404 sent as "Nope" reads "Not Found",
  // and the body of the 500 does not appear. For the same reason a 503 whose body exceeds the
  // 16-byte cap is still a 503, while a 200 over the cap becomes a parse failure. A missing avatar
  // and a null one both read as no value.
  const Case cases[] = {
      {"no avatar key",
       test_peer::response(200, "OK",
                           R"({"id":"u","email":"e","display_name":"D","is_active":true})"),
       32 * 1024 * 1024, std::nullopt, ""},
      {"avatar null",
       test_peer::response(
           200, "OK",
           R"({"id":"u","email":"e","display_name":"D","avatar_url":null,"is_active":true})"),
       32 * 1024 * 1024, std::nullopt, ""},
      {"500", test_peer::response(500, "Internal Server Error", R"({"error":"boom"})"),
       32 * 1024 * 1024, std::nullopt, "API error: 500 Internal Server Error"},
      {"404 with its own phrase", test_peer::response(404, "Nope", "{}"), 32 * 1024 * 1024,
       std::nullopt, "API error: 404 Not Found"},
      {"display_name missing",
       test_peer::response(200, "OK", R"({"id":"u","email":"e","is_active":true})"),
       32 * 1024 * 1024, std::nullopt, "Failed to parse response: error decoding response body"},
      {"not JSON", test_peer::response(200, "OK", "<html></html>"), 32 * 1024 * 1024, std::nullopt,
       "Failed to parse response: error decoding response body"},
      {"body over the cap after a success", test_peer::response(200, "OK", dev_user), 16,
       std::nullopt, "Failed to parse response: request or response body error"},
      {"body over the cap after a failure status",
       test_peer::response(503, "Service Unavailable", dev_user), 16, std::nullopt,
       "API error: 503 Service Unavailable"},
  };
  TokenSourceScope source("tok");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackPeer peer(answer_each(c.answer));
    const auto got = run(
        client_for(peer.url(""), {.max_body_bytes = c.max_body_bytes})->get_user_by_google_id("g"));
    // The expected text picks the check. Empty means a user must come back; one starting with
    // "Failed" is followed by the URL and a detail whose wording is left open; any other must
    // equal the whole error.
    if (c.error_prefix.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(got->avatar_url, c.avatar);
    } else if (c.error_prefix.starts_with("Failed")) {
      ASSERT_FALSE(got.has_value());
      EXPECT_TRUE(got.error().starts_with(c.error_prefix + " for url (" +
                                          peer.url("/api/users/by-google/g") + "): "))
          << got.error();
    } else {
      EXPECT_EQ(got, error(c.error_prefix));
    }
  }
}

TEST(get_user_by_google_id, a_request_that_gets_no_response_gives_the_network_text) {
  TokenSourceScope source("tok");
  // Nothing listens on this port, so the connection itself is refused, which has its own wording
  // apart from a timeout or a dropped connection.
  const std::string refused = "http://127.0.0.1:" + std::to_string(test_peer::closed_port());
  EXPECT_EQ(run(client_for(refused)->get_user_by_google_id("g")),
            error("[NETWORK] Couldn't reach the server. Please check your internet connection."));

  // This peer takes the request and then holds the connection open without answering, so only the
  // client's 300 ms limit can end the call.
  LoopbackPeer silent([](PeerConnection& c) {
    c.read_request();
    c.wait_for_close();
  });
  EXPECT_EQ(run(client_for(silent.url(""), {.timeout = 300ms})->get_user_by_google_id("g")),
            error("[TIMEOUT] The request timed out. Please check your internet connection and "
                  "try again."));

  // Here the script returns right after reading the request, so the exchange ends without a
  // response and well before any timeout matters.
  LoopbackPeer closing([](PeerConnection& c) { c.read_request(); });
  EXPECT_EQ(run(client_for(closing.url(""))->get_user_by_google_id("g")),
            error("[NETWORK] Network request failed. Please check your internet connection."));
}

TEST(get_user_by_google_id, sends_nothing_without_a_token) {
  LoopbackPeer peer(answer_each(test_peer::response(200, "OK", dev_user)));
  {
    // No source is installed in this block; the next one installs a source that fails. Both ways
    // of having no token must stop the call.
    const auto got = run(client_for(peer.url(""))->get_user_by_google_id("g"));
    EXPECT_EQ(got, error("[AUTH_401] not logged in"));
  }
  {
    TokenSourceScope source(std::unexpected(AuthError::network("HTTP 502 Bad Gateway")));
    const auto got = run(client_for(peer.url(""))->get_user_by_google_id("g"));
    EXPECT_EQ(got, error("[NETWORK] HTTP 502 Bad Gateway"));
  }
  // Counting accepted connections is stricter than counting requests: the client must not even
  // connect.
  EXPECT_EQ(peer.accepted(), 0u);
}

// An id from the interface stays one path segment, whatever it holds.
TEST(get_user_by_google_id, the_id_is_encoded_as_one_path_segment) {
  LoopbackPeer peer(answer_each(test_peer::response(200, "OK", dev_user)));
  TokenSourceScope source("tok");
  const auto got = run(client_for(peer.url(""))->get_user_by_google_id("a/../../admin?x=1#y z"));
  ASSERT_TRUE(got.has_value()) << got.error();
  ASSERT_EQ(peer.requests().size(), 1u);
  // The slashes, question mark, equals sign, hash and space are all escaped, so the id can neither
  // climb the path nor start a query. The dots stay because they are unreserved, and are harmless
  // inside one segment.
  EXPECT_TRUE(peer.requests()[0].starts_with(
      "GET /api/users/by-google/a%2F..%2F..%2Fadmin%3Fx%3D1%23y%20z HTTP/1.1\r\n"))
      << peer.requests()[0];
}

// The base URL is used as configured: a development address ending in "/"
// doubles the slash before "api".
TEST(get_user_by_google_id, the_base_url_is_not_normalised) {
  LoopbackPeer peer(answer_each(test_peer::response(200, "OK", dev_user)));
  TokenSourceScope source("tok");
  // The address comes from a fake environment, which leaves the real process variables untouched.
  const core::env::FakeEnv env{{"BACKEND_URL", peer.url("/")}};
  const auto client = client_for(auth::token::configured_backend_url(env, true));
  EXPECT_EQ(client->base_url(), peer.url("/"));
  ASSERT_TRUE(run(client->get_user_by_google_id("g")).has_value());
  EXPECT_TRUE(peer.requests()[0].starts_with("GET //api/users/by-google/g HTTP/1.1\r\n"))
      << peer.requests()[0];
}

// The process's client reads its address once, at its first use.
TEST(backend_instance, is_built_once_from_the_environment) {
  ::setenv("BACKEND_URL", "http://127.0.0.1:4010/", 1);
  // This first use fixes the address for the rest of the process. The other tests here build their
  // own clients, so they do not use up that first call.
  const auto& first = db::backend::backend();
  ::setenv("BACKEND_URL", "http://127.0.0.1:4011", 1);
  const auto& second = db::backend::backend();
  ::unsetenv("BACKEND_URL");
  ASSERT_TRUE(first.has_value()) << first.error();
  // Equal addresses prove that the second call returned the same object, although the variable had
  // changed in between.
  EXPECT_EQ(&first, &second);
  // A development build takes the variable as it was at the first call, trailing slash included;
  // any other build uses the built-in address whatever the variable says.
  EXPECT_EQ((*first)->base_url(), speaker::microphone::types::dev_build()
                                      ? std::string("http://127.0.0.1:4010/")
                                      : std::string(auth::token::builtin_backend_url));
}

}  // namespace
