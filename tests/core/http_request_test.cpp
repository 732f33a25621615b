/*
 * Checks what an HTTP exchange reports when a scripted loopback peer answers, breaks off, stalls
 * or is absent. A request that got a response head yields a reply, with any later body failure
 * stored inside it; a request that got none yields an error naming its stage. Each test starts a
 * peer, takes its port into the URL and passes the request through one helper that runs the
 * exchange to its end. The peer has to stay alive until that helper returns.
 */
#include "core/http_request.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "async_test_support.h"
#include "loopback_peer.h"

namespace {

namespace http = core::http_client;
using namespace std::chrono_literals;
using test_peer::LoopbackPeer;
using test_peer::PeerConnection;

// The context lives for one call, so nothing queued on it carries over to the next request.
http::Outcome<http::Reply> ask(const http::Client& client, http::Request request) {
  boost::asio::io_context context;
  return core::async::testing::run(context, http::exchange(client, std::move(request)));
}

std::shared_ptr<http::Client> shared() {
  Result<std::shared_ptr<http::Client>> client = http::shared_client();
  // GoogleTest evaluates the streamed text when the check fails, so error() is not called on a
  // result that holds a client.
  EXPECT_TRUE(client.has_value()) << client.error();
  return *client;
}

// Writes `bytes` after reading the request, then closes (or, with `stall`,
// waits for the client to close).
LoopbackPeer::Script write_then(std::string bytes, bool stall = false) {
  // Captured by copy, because the script runs after write_then has returned.
  return [bytes, stall](PeerConnection& c) {
    c.read_request();
    c.write(bytes);
    // Holding the connection open makes the client end the exchange through its cap or time limit;
    // closing here would show up as a lost connection instead.
    if (stall) c.wait_for_close();
  };
}

// What each outcome of a request reads as.
TEST(http_request, a_reply_once_the_head_arrived_else_the_error) {
  struct Case {
    std::string name;
    std::optional<LoopbackPeer::Script> script;  // nothing: no peer listens
    http::Request request;
    // A reply: its status, body and the body failure's cause.
    std::optional<int> status;
    // Stays empty in the cases with a body_cause, so the two bytes "01" that did arrive must not
    // appear in the reply.
    std::string body;
    std::optional<http::Cause> body_cause;
    // No reply: the error's stage.
    std::optional<http::Stage> stage;
  };
  // 17 bytes, one more than the cap of 16 in the case that uses it.
  const std::string over_cap = test_peer::response(200, "OK", std::string(17, 'b'));
  std::vector<Case> cases;
  cases.push_back({.name = "a success with its body",
                   .script = write_then(test_peer::response(200, "OK", R"({"a":1})")),
                   .status = 200,
                   .body = R"({"a":1})"});
  cases.push_back({.name = "a refusal with its body",
                   .script = write_then(test_peer::response(503, "Service Unavailable", "down")),
                   .status = 503,
                   .body = "down"});
  // The head promises 100 bytes and the peer closes after 2.
  cases.push_back({.name = "a body cut short after the head",
                   .script = write_then("HTTP/1.1 404 Not Found\r\nContent-Length: 100\r\n\r\n01"),
                   .status = 404,
                   .body_cause = http::Cause::connection_lost});
  cases.push_back({.name = "a body over the request's cap",
                   .script = write_then(over_cap, true),
                   .request = {.max_body_bytes = 16},
                   .status = 200,
                   .body_cause = http::Cause::body_too_large});
  cases.push_back({.name = "a body that stalls past the request's limit",
                   .script = write_then("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n01", true),
                   .request = {.timeout = 300ms},
                   .status = 200,
                   .body_cause = http::Cause::timed_out});
  cases.push_back({.name = "no peer", .stage = http::Stage::send});
  cases.push_back({.name = "closed before any head",
                   .script = [](PeerConnection& c) { c.read_request(); },
                   .stage = http::Stage::send});
  cases.push_back({.name = "a head that stalls past the request's limit",
                   .script = write_then("", true),
                   .request = {.timeout = 300ms},
                   .stage = http::Stage::send});
  // The space makes the method an invalid token, so the request fails before the peer's 200 could
  // matter.
  cases.push_back({.name = "an unusable request",
                   .script = write_then(test_peer::response(200, "OK", "")),
                   .request = {.method = "GET /x"},
                   .stage = http::Stage::build});

  const std::shared_ptr<http::Client> client = shared();
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared outside the branch so that the peer outlives the request below.
    std::optional<LoopbackPeer> peer;
    std::string base = "http://127.0.0.1:" + std::to_string(test_peer::closed_port());
    if (c.script) {
      peer.emplace(*c.script);
      base = peer->url("");
    }
    c.request.url = base + "/x";
    const http::Outcome<http::Reply> got = ask(*client, c.request);
    if (c.stage.has_value()) {
      ASSERT_FALSE(got.has_value()) << "status " << got->status;
      EXPECT_EQ(got.error().stage, *c.stage) << got.error().describe();
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().describe();
    EXPECT_EQ(got->status, c.status);
    EXPECT_EQ(got->body, c.body);
    // Both must be present or both absent, which makes the dereferences in the branch below valid.
    ASSERT_EQ(got->body_error.has_value(), c.body_cause.has_value());
    if (c.body_cause.has_value()) {
      EXPECT_EQ(got->body_error->stage, http::Stage::body);
      EXPECT_EQ(got->body_error->cause, *c.body_cause) << got->body_error->describe();
      EXPECT_EQ(got->body_error->status, c.status);
    }
  }
}

TEST(http_request, a_requests_body_cap_replaces_the_clients) {
  // The loop answers further requests on one connection, in case the client reuses it for the
  // second call.
  LoopbackPeer peer([](PeerConnection& c) {
    while (c.read_request()) c.write(test_peer::response(200, "OK", std::string(32, 'b')));
  });
  Result<std::shared_ptr<http::Client>> small = http::Client::create({.max_body_bytes = 16});
  ASSERT_TRUE(small.has_value()) << small.error();
  // A body of exactly 32 bytes passes a cap of 32; below, the same body fails under the client's
  // own 16.
  const http::Outcome<http::Reply> raised =
      ask(**small, {.url = peer.url("/x"), .max_body_bytes = 32});
  ASSERT_TRUE(raised.has_value()) << raised.error().describe();
  EXPECT_EQ(raised->body, std::string(32, 'b'));
  EXPECT_FALSE(raised->body_error.has_value());

  const http::Outcome<http::Reply> kept = ask(**small, {.url = peer.url("/x")});
  ASSERT_TRUE(kept.has_value()) << kept.error().describe();
  ASSERT_TRUE(kept->body_error.has_value());
  EXPECT_EQ(kept->body_error->cause, http::Cause::body_too_large);
}

TEST(http_request, the_shared_client_is_one_for_the_process) {
  const std::shared_ptr<http::Client> first = shared();
  // Compares the pointers, so an equal but separate client would fail.
  EXPECT_EQ(shared(), first);
  EXPECT_EQ(first->options().timeout, std::nullopt);
  EXPECT_EQ(first->options().connect_timeout, std::nullopt);
}

}  // namespace
