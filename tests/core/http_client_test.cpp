/*
 * Drives core::http_client against a scripted peer on the loopback address, so what went over the
 * wire can be checked as well as what the caller got. A test starts a LoopbackPeer with a script
 * for its connections, sends through a client, and then reads the peer's record of requests and
 * accepted connections. The send helper runs one request to its end on an io_context of its own;
 * tests about concurrency, deadlines and shutdown keep the context themselves. Failures come back
 * as an http::Error whose stage, cause, status and text are compared, and an HTTP error status
 * counts as a response.
 */
#include "core/http_client.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "async_test_support.h"
#include "core/async_deadline.h"
#include "core/socket_fd.h"
#include "loopback_peer.h"

namespace {

namespace http = core::http_client;
using namespace std::chrono_literals;
using test_peer::LoopbackPeer;
using test_peer::PeerConnection;

// Makes a new client per call, so a test about connection reuse has to hold on to one pointer
// across its sends.
std::shared_ptr<http::Client> make_client(http::Options options = {}) {
  auto client = http::Client::create(std::move(options));
  EXPECT_TRUE(client.has_value()) << client.error();
  return *client;
}

http::Outcome<http::Response> send(const http::Client& client, http::Request request) {
  // The context lives for this one call. The client is made without one, so the same client can
  // serve many contexts in turn.
  boost::asio::io_context context;
  return core::async::testing::run(context, client.send(std::move(request)));
}

// Answers every request of a connection with `answer`, keeping the connection.
LoopbackPeer::Script answer_each(std::string answer) {
  // Captures the text by value, because the peer runs the script after this function has returned.
  return [answer](PeerConnection& c) {
    while (c.read_request()) c.write(answer);
  };
}

TEST(http_client, answers_the_status_headers_and_body_of_a_get) {
  // Sends X-Thing twice; the lookup below must give the first value and ignore the case of the
  // name.
  LoopbackPeer peer(
      answer_each(test_peer::response(200, "OK", "hello", "X-Thing: a b\r\nX-Thing: second\r\n")));
  const auto client = make_client();
  const auto got =
      send(*client, {.url = peer.url("/path?q=1"), .headers = {{"Authorization", "Bearer t0k"}}});
  ASSERT_TRUE(got.has_value()) << got.error().describe();
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, "hello");
  EXPECT_EQ(got->header("x-THING"), "a b");
  EXPECT_EQ(got->header("missing"), std::nullopt);
  const std::vector<std::string> requests = peer.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].starts_with("GET /path?q=1 HTTP/1.1\r\n")) << requests[0];
  // The line breaks on both sides make this match a whole header line, not part of a longer one.
  EXPECT_NE(requests[0].find("\r\nAuthorization: Bearer t0k\r\n"), std::string::npos);
}

TEST(http_client, sends_the_method_and_the_body_as_given) {
  struct Case {
    std::string method;
    std::string body;
  };
  const Case cases[] = {
      {"POST", R"({"refresh_token":"r"})"},
      {"POST", ""},
      {"PUT", "x"},
      {"PATCH", "{}"},
      {"DELETE", ""},
  };
  // One peer and one client serve all the cases, which run one after another, so the last recorded
  // request belongs to the current case.
  LoopbackPeer peer(answer_each(test_peer::response(204, "No Content", "")));
  const auto client = make_client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.body);
    const auto got = send(*client, {.method = c.method,
                                    .url = peer.url("/api/x"),
                                    .headers = {{"Content-Type", "application/json"}},
                                    .body = c.body});
    ASSERT_TRUE(got.has_value()) << got.error().describe();
    EXPECT_EQ(got->status, 204);
    const std::string request = peer.requests().back();
    EXPECT_TRUE(request.starts_with(c.method + " /api/x HTTP/1.1\r\n")) << request;
    // The header block ends in an empty line, so this also shows that nothing follows it when the
    // body is empty.
    EXPECT_TRUE(request.ends_with("\r\n\r\n" + c.body)) << request;
    // Bodies go out at once, never behind a 100-continue wait.
    EXPECT_EQ(request.find("Expect:"), std::string::npos) << request;
    // Makes no claim about a Content-Length header on requests without a body.
    if (!c.body.empty()) {
      EXPECT_NE(request.find("Content-Length: " + std::to_string(c.body.size())),
                std::string::npos);
    }
  }
}

TEST(http_client, any_status_is_a_response_and_redirects_are_not_followed) {
  struct Case {
    std::string answer;
    int status;
  };
  const Case cases[] = {
      {test_peer::response(500, "Internal Server Error", "boom"), 500},
      {test_peer::response(302, "Found", "", "Location: /elsewhere\r\n"), 302},
      {test_peer::response(404, "Not Found", "{}"), 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // A new peer per case makes the count of one below meaningful: following the redirect would
    // have sent it a second request, for /elsewhere.
    LoopbackPeer peer(answer_each(c.answer));
    // The temporary client lives to the end of the full expression, so it is still there until
    // send has returned.
    const auto got = send(*make_client(), {.url = peer.url("/x")});
    ASSERT_TRUE(got.has_value()) << got.error().describe();
    EXPECT_EQ(got->status, c.status);
    EXPECT_EQ(peer.requests().size(), 1u);
  }
}

TEST(http_client, reuses_one_connection_for_sequential_requests) {
  LoopbackPeer peer(answer_each(test_peer::response(200, "OK", "{}")));
  const auto client = make_client();
  for (int i = 0; i < 5; ++i) {
    const auto got = send(*client, {.url = peer.url("/again")});
    ASSERT_TRUE(got.has_value()) << got.error().describe();
  }
  EXPECT_EQ(peer.requests().size(), 5u);
  // Each request ends before the next begins, so the connection is idle again each time and a
  // second accept would mean it was not kept.
  EXPECT_EQ(peer.accepted(), 1u);
}

// Many requests at once on one client: each gets its own answer.
TEST(http_client, concurrent_requests_each_get_their_own_answer) {
  // Echoes the path from the request line as the body. In "GET /n/3 HTTP/1.1" the first space is
  // at 3, so the path starts at 4 and runs to the space at 8, which gives "/n/3".
  LoopbackPeer peer([](PeerConnection& c) {
    while (auto request = c.read_request()) {
      const std::size_t start = request->find(' ') + 1;
      const std::string path = request->substr(start, request->find(' ', start) - start);
      c.write(test_peer::response(200, "OK", path));
    }
  });
  const auto client = make_client();
  boost::asio::io_context context;
  std::vector<std::shared_ptr<core::async::testing::Ended<http::Outcome<http::Response>>>> calls;
  // All eight are started before the first is waited for; awaiting them one by one here would test
  // sequential requests again.
  for (int i = 0; i < 8; ++i) {
    calls.push_back(core::async::testing::start(
        context.get_executor(), client->send({.url = peer.url("/n/" + std::to_string(i))})));
  }
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const auto got = core::async::testing::finish(context, calls[static_cast<std::size_t>(i)]);
    ASSERT_TRUE(got.has_value()) << got.error().describe();
    // The body names the path that was asked for, so answers swapped between two calls would show.
    EXPECT_EQ(got->body, "/n/" + std::to_string(i));
  }
}

TEST(http_client, a_body_up_to_the_cap_is_read_whole) {
  // Sixteen bytes against a cap of 16: the cap itself is allowed, and the failure table below
  // shows 17 refused.
  LoopbackPeer peer(answer_each(test_peer::response(200, "OK", std::string(16, 'b'))));
  const auto got = send(*make_client({.max_body_bytes = 16}), {.url = peer.url("/x")});
  ASSERT_TRUE(got.has_value()) << got.error().describe();
  EXPECT_EQ(got->body, std::string(16, 'b'));
}

// How each kind of failure is reported.
TEST(http_client, failures_say_their_stage_and_cause) {
  // One failure and all an http::Error says about it. Fields a case leaves out keep their
  // defaults, so a case without a script has no peer, and one without a status expects the error
  // to carry none.
  struct Case {
    std::string name;
    std::optional<LoopbackPeer::Script> script;  // nothing: no peer listens
    // Appended to the peer's address, and used when the request brings no URL of its own.
    std::string url_path = "/x";
    http::Options options;
    http::Request request;
    http::Stage stage;
    http::Cause cause;
    bool timeout;
    bool connect;
    // Set where the status line arrived before the failure, as in the cases of stage body.
    std::optional<int> status;
  };
  // Builds a script that reads the request and writes `head` as it stands, whole or broken. With
  // stall it then holds the connection open until the client closes it; without, the script
  // returns and the connection ends. The same bytes can thus lead to a timeout or to a lost
  // connection.
  const auto head_then = [](std::string head, bool stall) -> LoopbackPeer::Script {
    return [head, stall](PeerConnection& c) {
      c.read_request();
      c.write(head);
      if (stall) c.wait_for_close();
    };
  };
  std::vector<Case> cases;
  // The one case that expects is_connect(): there is no script, so the request goes to a port
  // where nothing listens.
  cases.push_back({.name = "connection refused",
                   .stage = http::Stage::send,
                   .cause = http::Cause::connection_failed,
                   .timeout = false,
                   .connect = true});
  // The peer takes the request and hangs up without a byte, so the connection was made and then
  // lost, which is not a connect failure.
  cases.push_back({.name = "closed before any answer",
                   .script = [](PeerConnection& c) { c.read_request(); },
                   .stage = http::Stage::send,
                   .cause = http::Cause::connection_lost,
                   .timeout = false,
                   .connect = false});
  cases.push_back({.name = "an answer that is not HTTP",
                   .script = head_then("hello there\r\n", false),
                   .stage = http::Stage::send,
                   .cause = http::Cause::connection_lost,
                   .timeout = false,
                   .connect = false});
  // An empty head with stall means total silence, so the 300 ms limit is what ends the request.
  cases.push_back({.name = "no answer within the limit",
                   .script = head_then("", true),
                   .options = {.timeout = 300ms},
                   .stage = http::Stage::send,
                   .cause = http::Cause::timed_out,
                   .timeout = true,
                   .connect = false});
  // Were the client's 60 s in force, the case would hang for a minute; the request's 300 ms must
  // win although it is the shorter of the two.
  cases.push_back({.name = "the request's own limit replaces the client's",
                   .script = head_then("", true),
                   .options = {.timeout = 60s},
                   .request = {.timeout = 300ms},
                   .stage = http::Stage::send,
                   .cause = http::Cause::timed_out,
                   .timeout = true,
                   .connect = false});
  // Declares 100 bytes and delivers 10 before closing. The head was complete, so the stage is body
  // and the status 200 is kept in the error.
  cases.push_back(
      {.name = "cut in the middle of the body",
       .script = head_then("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", false),
       .stage = http::Stage::body,
       .cause = http::Cause::connection_lost,
       .timeout = false,
       .connect = false,
       .status = 200});
  // The same bytes as in the case before, but the connection stays open, so the time limit ends it
  // and the cause changes.
  cases.push_back(
      {.name = "body stalls past the limit",
       .script = head_then("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", true),
       .options = {.timeout = 300ms},
       .stage = http::Stage::body,
       .cause = http::Cause::timed_out,
       .timeout = true,
       .connect = false,
       .status = 200});
  // One byte over the cap. The peer keeps the connection open, so the error cannot come from a
  // hang-up.
  cases.push_back({.name = "declared body over the cap",
                   .script = head_then(test_peer::response(200, "OK", std::string(17, 'b')), true),
                   .options = {.max_body_bytes = 16},
                   .stage = http::Stage::body,
                   .cause = http::Cause::body_too_large,
                   .timeout = false,
                   .connect = false,
                   .status = 200});
  // A chunked answer declares no total, so the cap has to be applied while data arrives: each
  // chunk is 0xa, or 10 bytes, and the second takes the sum to 20, past 16.
  cases.push_back({.name = "chunked body over the cap",
                   .script = head_then("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                       "a\r\n0123456789\r\na\r\n0123456789\r\n0\r\n\r\n",
                                       true),
                   .options = {.max_body_bytes = 16},
                   .stage = http::Stage::body,
                   .cause = http::Cause::body_too_large,
                   .timeout = false,
                   .connect = false,
                   .status = 200});
  // Brings its own URL, so the loop leaves it alone and no peer is needed.
  cases.push_back({.name = "a scheme other than http and https",
                   .request = {.url = "ftp://127.0.0.1/x"},
                   .stage = http::Stage::build,
                   .cause = http::Cause::invalid_request,
                   .timeout = false,
                   .connect = false});
  // Written out as given, this value would add a header line of its own. The peer stands ready to
  // answer 200, so a request that did go out would show as a success.
  cases.push_back({.name = "a header value with a line break",
                   .script = answer_each(test_peer::response(200, "OK", "")),
                   .request = {.headers = {{"X-Id", "a\r\nInjected: yes"}}},
                   .stage = http::Stage::build,
                   .cause = http::Cause::invalid_request,
                   .timeout = false,
                   .connect = false});
  // The space would put "GET /admin /x" on the request line, so the method must be refused before
  // anything is sent.
  cases.push_back({.name = "a method that is not a token",
                   .script = answer_each(test_peer::response(200, "OK", "")),
                   .request = {.method = "GET /admin"},
                   .stage = http::Stage::build,
                   .cause = http::Cause::invalid_request,
                   .timeout = false,
                   .connect = false});

  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop, so each case has its own peer, or none, and it ends with the case.
    std::optional<LoopbackPeer> peer;
    // The address for cases without a script; a script replaces it with its peer's address.
    std::string base = "http://127.0.0.1:" + std::to_string(test_peer::closed_port());
    if (c.script) {
      peer.emplace(*c.script);
      base = peer->url("");
    }
    if (c.request.url.empty()) c.request.url = base + c.url_path;
    const std::size_t requests_before = peer ? peer->requests().size() : 0;
    const auto got = send(*make_client(c.options), c.request);
    // The streamed status is read on failure alone, when the result does hold a response.
    ASSERT_FALSE(got.has_value()) << "status " << got->status;
    const http::Error& e = got.error();
    EXPECT_EQ(e.stage, c.stage) << e.describe();
    EXPECT_EQ(e.cause, c.cause) << e.describe();
    EXPECT_EQ(e.is_timeout(), c.timeout) << e.describe();
    EXPECT_EQ(e.is_connect(), c.connect) << e.describe();
    // Compares two optionals, so an unexpected status fails as much as a missing one.
    EXPECT_EQ(e.status, c.status) << e.describe();
    EXPECT_EQ(e.url, c.request.url);
    // The ftp case is also of stage build but has no peer, hence the second condition.
    if (c.stage == http::Stage::build && peer) {
      EXPECT_EQ(peer->requests().size(), requests_before) << "a refused request was sent";
    }
  }
}

TEST(http_client, describes_a_failure_by_stage_url_and_detail) {
  const std::string url = "http://127.0.0.1:" + std::to_string(test_peer::closed_port()) + "/x";
  const auto refused = send(*make_client(), {.url = url});
  ASSERT_FALSE(refused.has_value());
  // Compares the start alone, which leaves the wording of the connection failure after the colon
  // open.
  EXPECT_TRUE(
      refused.error().describe().starts_with("error sending request for url (" + url + "): "))
      << refused.error().describe();

  // 64 bytes against a cap of 16; here the detail is the client's own sentence, so the whole text
  // is compared.
  LoopbackPeer peer(answer_each(test_peer::response(200, "OK", std::string(64, 'b'))));
  const auto large = send(*make_client({.max_body_bytes = 16}), {.url = peer.url("/big")});
  ASSERT_FALSE(large.has_value());
  EXPECT_EQ(large.error().describe(), "request or response body error for url (" +
                                          peer.url("/big") +
                                          "): response body larger than 16 bytes");

  // Makes an error without a request, for callers that fail to read the body they were given.
  EXPECT_EQ(http::decode_error("https://b.example/api/u", "missing field `id`").describe(),
            "error decoding response body for url (https://b.example/api/u): missing field `id`");
  // With no URL to name, the text has no "for url" part.
  const auto unusable = send(*make_client(), {.url = ""});
  ASSERT_FALSE(unusable.has_value());
  EXPECT_EQ(unusable.error().describe(), "builder error: empty URL");
}

// A caller that stops waiting must not leave its connection open until the
// peer gives up: the worker drops the transfer and closes the connection.
TEST(http_client, a_request_whose_caller_stops_waiting_is_dropped) {
  // The script ends when the client closes the connection, which is what wait_until_finished(1)
  // below watches for.
  LoopbackPeer peer([](PeerConnection& c) {
    c.read_request();
    c.wait_for_close();
  });
  const auto client = make_client();  // no time limit of its own
  boost::asio::io_context context;
  const auto timed = core::async::testing::run(
      context, core::async::with_deadline(client->send({.url = peer.url("/slow")}), 100ms));
  EXPECT_FALSE(timed.has_value());
  // The client is still alive at this point, so its destruction cannot be what closed the
  // connection.
  EXPECT_TRUE(peer.wait_until_finished(1)) << "the connection stayed open";
}

TEST(http_client, requests_in_flight_end_when_the_client_goes_away) {
  LoopbackPeer peer([](PeerConnection& c) {
    c.read_request();
    c.wait_for_close();
  });
  auto client = make_client();
  // A plain pointer, because another shared_ptr would keep the client alive through the reset
  // below.
  const http::Client* raw = client.get();
  boost::asio::io_context context;
  const auto ended =
      core::async::testing::start(context.get_executor(), raw->send({.url = peer.url("/x")}));
  core::async::testing::settle(context);
  // Waits until the request has reached the peer, so that the reset meets a transfer in flight and
  // not one still to be started.
  ASSERT_TRUE(peer.wait_for_requests(1));
  client.reset();
  // The pending call must end with an error after its client is gone; without one this would wait
  // on a peer that never answers.
  const auto got = core::async::testing::finish(context, ended);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().cause, http::Cause::shut_down);
  EXPECT_EQ(got.error().stage, http::Stage::send);
}

TEST(http_status, texts_use_the_frozen_phrase_table) {
  struct Case {
    int status;
    std::string_view text;
  };
  // 418 and 599 stand for codes without a phrase in the table; they get the placeholder text, not
  // an empty one.
  const Case cases[] = {
      {200, "200 OK"},
      {203, "203 Non-Authoritative Information"},
      {400, "400 Bad Request"},
      {401, "401 Unauthorized"},
      {404, "404 Not Found"},
      {409, "409 Conflict"},
      {413, "413 Payload Too Large"},
      {418, "418 <unknown status code>"},
      {422, "422 Unprocessable Entity"},
      {500, "500 Internal Server Error"},
      {502, "502 Bad Gateway"},
      {511, "511 Network Authentication Required"},
      {599, "599 <unknown status code>"},
      {100, "100 Continue"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(http::status_text(c.status), c.text);
  }
  // Success is 200 to 299, both ends included, checked here with the neighbours on each side.
  EXPECT_TRUE(http::is_success(200));
  EXPECT_TRUE(http::is_success(299));
  EXPECT_FALSE(http::is_success(199));
  EXPECT_FALSE(http::is_success(300));
}

}  // namespace

namespace {

TEST(http_client, a_pinned_name_connects_to_the_given_address_without_a_lookup) {
  LoopbackPeer peer(answer_each(test_peer::response(200, "OK", "pinned", "")));
  const auto client = make_client();
  // A pin reads name:port:address, so the peer's port goes into both the URL and the pin.
  const std::string port = std::to_string(peer.port());
  // "pinned.invalid" cannot resolve: only the pin can make this request work.
  const auto got = send(*client, {.url = "http://pinned.invalid:" + port + "/x",
                                  .resolve = {"pinned.invalid:" + port + ":127.0.0.1"},
                                  .no_proxy = true});
  ASSERT_TRUE(got.has_value()) << got.error().describe();
  EXPECT_EQ(got->body, "pinned");
  ASSERT_EQ(peer.requests().size(), 1u);
  // The pin changes where the connection goes, not what is asked for: the Host header keeps the
  // name.
  EXPECT_NE(peer.requests()[0].find("\r\nHost: pinned.invalid:" + port + "\r\n"),
            std::string::npos);

  // A pin stays in its client's name cache and connection pool, so a fresh
  // client shows the name itself does not resolve.
  const auto unpinned = send(*make_client(), {.url = "http://pinned.invalid:" + port + "/x"});
  ASSERT_FALSE(unpinned.has_value());
  EXPECT_EQ(unpinned.error().cause, http::Cause::name_resolution);
  // A pin with a line break is refused at stage build, although the URL beside it is good.
  const auto bad_pin = send(*client, {.url = peer.url("/x"), .resolve = {"a:1:1.2.3.4\r\nX: y"}});
  ASSERT_FALSE(bad_pin.has_value());
  EXPECT_EQ(bad_pin.error().stage, http::Stage::build);
}

}  // namespace

namespace {

// The descriptors of this process that a program it starts would inherit.
std::vector<int> inheritable() {
  std::vector<int> found;
  for (const int fd : core::socket_fd::open_descriptors()) {
    // A descriptor without the close-on-exec flag stays open across exec, so a started program
    // would hold it.
    if (!core::socket_fd::is_close_on_exec(fd)) found.push_back(fd);
  }
  return found;
}

TEST(http_client, programs_started_meanwhile_inherit_none_of_its_descriptors) {
  // The test process may have inheritable descriptors of its own, so later lists are compared with
  // this one and not with an empty list.
  const std::vector<int> before = inheritable();
  // Declared before the peer, whose script refers to both this and `during`, so they are destroyed
  // after it.
  std::mutex seen_mutex;
  std::vector<int> during;  // guarded by seen_mutex
  LoopbackPeer peer([&](PeerConnection& c) {
    if (!c.read_request()) return;
    {
      const std::lock_guard lock(seen_mutex);
      during = inheritable();
    }
    // Sent after the list is taken, so `during` is filled by the time send returns to the test.
    c.write(test_peer::response(204, "No Content", ""));
  });
  const auto client = make_client();  // its multi handle has a socket pair of its own
  // Making the client must add no inheritable descriptor, before any connection exists.
  EXPECT_EQ(inheritable(), before);
  const auto got = send(*client, {.url = peer.url("/x")});
  ASSERT_TRUE(got.has_value()) << got.error().describe();
  EXPECT_EQ(got->status, 204);
  // The script wrote `during` while the test was inside send, so reading it takes the same lock.
  // Declared last, the guard is released before the peer is destroyed.
  const std::lock_guard lock(seen_mutex);
  EXPECT_EQ(during, before);  // the connection is open while the peer looks
}

}  // namespace
