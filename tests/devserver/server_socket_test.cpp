// The server's life cycle, its scripting and read-back, its limits and the
// isolation of parallel servers.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "devserver/devserver.h"
#include "devserver/wire.h"

namespace {

using devserver::Options;
using devserver::Scripted;
using devserver::Server;
using devserver_test::Connection;
using devserver_test::send;

// Uses EXPECT because ASSERT returns without a value and so only works in functions returning
// void. A failed start therefore comes back as null, and each caller has to assert on the pointer
// before using it.
std::unique_ptr<Server> start_server(Options options = {}) {
  auto server = Server::start(std::move(options));
  EXPECT_TRUE(server.has_value()) << server.error();
  return server.has_value() ? std::move(server).value() : nullptr;
}

// With default options the server ends up on a port it did not have to be told, which lets several
// run side by side. The 404 for an unknown path proves that something is really answering there.
TEST(devserver_server, starts_on_a_free_loopback_port) {
  auto server = start_server();
  ASSERT_TRUE(server);
  EXPECT_NE(server->port(), 0);
  EXPECT_EQ(server->base_url(), "http://127.0.0.1:" + std::to_string(server->port()));
  const auto reply = send(server->port(), "GET", "/nowhere");
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(reply->status, 404);
}

TEST(devserver_server, stop_closes_the_port_and_is_idempotent) {
  auto server = start_server();
  ASSERT_TRUE(server);
  // Read before stop() so that it can be compared with what port() reports afterwards.
  const std::uint16_t port = server->port();
  server->stop();
  server->stop();
  // With the listener gone, a new connection has to fail at the connect step.
  EXPECT_FALSE(Connection::open(port).has_value());
  EXPECT_EQ(server->port(), port);  // still reports where it was
}

// The first server must stay alive to the end of the test, since it is what occupies the port.
// Only the start of the message is compared; whatever follows the last colon is left open.
TEST(devserver_server, a_taken_port_is_an_error) {
  auto first = start_server();
  ASSERT_TRUE(first);
  Options options;
  options.port = first->port();
  const auto second = Server::start(options);
  ASSERT_FALSE(second.has_value());
  EXPECT_TRUE(second.error().starts_with(
      "cannot listen on 127.0.0.1:" + std::to_string(first->port()) + ": "))
      << second.error();
}

TEST(devserver_server, an_inconsistent_seed_is_an_error) {
  Options options;
  // Puts an empty seed in place, so the token added next names a user who is not in it. This seed
  // never passes through from_json(), so the check has to happen in Server::start() as well, and
  // its message is worded differently from the parser's.
  options.seed = devserver::Seed{};
  options.seed->tokens.push_back({.user_id = "ghost", .access_token = "a", .refresh_token = "r"});
  const auto server = Server::start(options);
  ASSERT_FALSE(server.has_value());
  EXPECT_EQ(server.error(), "seed token names the unknown user \"ghost\"");
}

TEST(devserver_server, stop_ends_connections_that_are_waiting) {
  auto server = start_server();
  ASSERT_TRUE(server);
  // One client idles half-way through a request, another waits for a delayed
  // answer; stop() must not wait for either.
  auto idle = Connection::open(server->port());
  ASSERT_TRUE(idle.has_value());
  // Only the request line is sent, without the blank line that ends the headers, so the server is
  // left waiting for more.
  ASSERT_TRUE(idle->write("GET / HTTP/1.1\r\n").has_value());
  // With a delay of an hour, a stop() that waited for scripted answers would show up as a hanging
  // test.
  server->queue("GET", "/slow", Scripted{.body = "{}", .delay = std::chrono::hours{1}});
  auto waiting = Connection::open(server->port());
  ASSERT_TRUE(waiting.has_value());
  ASSERT_TRUE(
      waiting->write(devserver_test::request_text("GET", "/slow", {}, "", true)).has_value());
  // The request has arrived once it is in the log.
  while (server->requests_for("/slow").empty()) std::this_thread::yield();
  server->stop();
  const auto rest = waiting->read_until_closed();
  ASSERT_TRUE(rest.has_value()) << rest.error();
  // The pending answer is dropped: the client sees the connection end with no bytes, not an early
  // or partial reply.
  EXPECT_EQ(*rest, "");
  const auto idle_rest = idle->read_until_closed();
  // Only the orderly end of this connection matters here, so its bytes are not compared.
  ASSERT_TRUE(idle_rest.has_value()) << idle_rest.error();
}

// ---- scripting ----

TEST(devserver_script, queued_answer_carries_status_headers_and_body) {
  auto server = start_server();
  ASSERT_TRUE(server);
  // The request below carries no token, yet the scripted 503 comes back. A queued answer replaces
  // the built-in handling of the route entirely.
  server->queue("GET", "/api/auth/db-key",
                Scripted{.status = 503,
                         .headers = {{"Content-Type", "text/html"}, {"X-Extra", "yes"}},
                         .body = "<h1>down</h1>"});
  const auto reply = send(server->port(), "GET", "/api/auth/db-key");
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(reply->status, 503);
  // The names were queued as Content-Type and X-Extra, so these lookups also show that header()
  // ignores case. The queued type takes the place of the JSON default.
  EXPECT_EQ(reply->header("content-type"), "text/html");
  EXPECT_EQ(reply->header("x-extra"), "yes");
  EXPECT_EQ(reply->body, "<h1>down</h1>");
}

TEST(devserver_script, content_type_defaults_to_json_and_odd_statuses_pass) {
  auto server = start_server();
  ASSERT_TRUE(server);
  // 599 is not a registered status and has to reach the client unchanged. The body {"a":1} is 7
  // bytes long, which is the Content-Length expected below although the script does not set one.
  server->queue("GET", "/x", Scripted{.status = 599, .body = "{\"a\":1}"});
  const auto reply = send(server->port(), "GET", "/x");
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(reply->status, 599);
  EXPECT_EQ(reply->header("Content-Type"), "application/json");
  EXPECT_EQ(reply->header("Content-Length"), "7");
}

TEST(devserver_script, answers_are_first_in_first_out_per_route_then_built_in) {
  auto server = start_server();
  ASSERT_TRUE(server);
  // The POST answer is queued between the two GET answers but requested first. With one queue
  // shared by all routes, the first step would get 500 instead of 409.
  server->queue("GET", "/api/auth/db-key", Scripted{.status = 500});
  server->queue("POST", "/api/meetings/start", Scripted{.status = 409});
  server->queue("GET", "/api/auth/db-key", Scripted{.status = 502});
  // The scripted steps don't depend on the token; the last two steps reach the built-in routes,
  // where it counts.
  const devserver::Headers auth = {{"Authorization", "Bearer dev-access-token"}};
  struct Step {
    const char* method;
    const char* path;
    int status;
  };
  const Step steps[] = {
      {"POST", "/api/meetings/start", 409},
      {"GET", "/api/auth/db-key", 500},
      {"GET", "/api/auth/db-key", 502},
      {"GET", "/api/auth/db-key", 200},      // the queue is spent: built-in again
      {"POST", "/api/meetings/start", 200},  // likewise
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.method) + " " + s.path);
    const auto reply = send(server->port(), s.method, s.path, auth);
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(reply->status, s.status);
  }
}

// A queue is found by method and path. The GET must get 404 without using up the POST answer, the
// POST must match although its target ends in ?x=1, and the repeated POST gets 404 because the
// single answer has been spent.
TEST(devserver_script, a_queue_is_per_method_and_ignores_the_query) {
  auto server = start_server();
  ASSERT_TRUE(server);
  server->queue("POST", "/new/route", Scripted{.status = 201, .body = "{}"});
  const auto get = send(server->port(), "GET", "/new/route");
  ASSERT_TRUE(get.has_value()) << get.error();
  EXPECT_EQ(get->status, 404);
  const auto post = send(server->port(), "POST", "/new/route?x=1");
  ASSERT_TRUE(post.has_value()) << post.error();
  EXPECT_EQ(post->status, 201);
  const auto again = send(server->port(), "POST", "/new/route");
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(again->status, 404);
}

TEST(devserver_script, a_delay_holds_only_its_own_answer) {
  auto server = start_server();
  ASSERT_TRUE(server);
  constexpr auto delay = std::chrono::milliseconds(300);
  server->queue("GET", "/delayed", Scripted{.body = "{\"late\":true}", .delay = delay});
  // Taken before the request is sent, so the time measured at the end includes the full delay. A
  // steady clock is not moved by changes to the system time.
  const auto started = std::chrono::steady_clock::now();
  // The port is copied into the lambda, so the thread does not touch the server object. The future
  // is declared after the server and waits in its destructor, so even an early return from the
  // test lets the request finish before the server goes away.
  auto delayed = std::async(std::launch::async,
                            [port = server->port()] { return send(port, "GET", "/delayed"); });
  while (server->requests_for("/delayed").empty()) std::this_thread::yield();
  // Another client is served while the delayed answer waits.
  const auto other = send(server->port(), "GET", "/other");
  ASSERT_TRUE(other.has_value()) << other.error();
  EXPECT_EQ(other->status, 404);
  const auto late = delayed.get();
  ASSERT_TRUE(late.has_value()) << late.error();
  // Only a lower bound is checked, so a slow machine cannot fail the test.
  EXPECT_GE(std::chrono::steady_clock::now() - started, delay);
  EXPECT_EQ(late->body, "{\"late\":true}");
}

// A scripted Connection header does more than appear in the reply: the server must also act on it.
// The reply is read first, and what remains must be a closed connection with no further bytes.
TEST(devserver_script, a_scripted_connection_close_ends_a_keep_alive_connection) {
  auto server = start_server();
  ASSERT_TRUE(server);
  server->queue("GET", "/a", Scripted{.headers = {{"Connection", "close"}}, .body = "{}"});
  auto c = Connection::open(server->port());
  ASSERT_TRUE(c.has_value());
  ASSERT_TRUE(c->write(devserver_test::request_text("GET", "/a", {}, "", true)).has_value());
  const auto reply = c->read_reply();
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(reply->status, 200);
  const auto rest = c->read_until_closed();
  ASSERT_TRUE(rest.has_value()) << rest.error();
  EXPECT_EQ(*rest, "");
}

TEST(devserver_script, requests_are_read_back_in_order) {
  auto server = start_server();
  ASSERT_TRUE(server);
  // One answer is queued, and the POST uses it. The later DELETE on the same path is there to show
  // that the log is not split by method.
  server->queue("POST", "/api/auth/logout", Scripted{.status = 204});
  ASSERT_TRUE(send(server->port(), "POST", "/api/auth/logout?why=test",
                   {{"Authorization", "Bearer t"}, {"X-Probe", "1"}}, "{\"user_id\":\"u\"}")
                  .has_value());
  // A request that ends in 404 is logged like any other, so it counts towards the three below.
  ASSERT_TRUE(send(server->port(), "GET", "/missing").has_value());
  ASSERT_TRUE(send(server->port(), "DELETE", "/api/auth/logout").has_value());

  const auto all = server->requests();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].method, "POST");
  // The target keeps the query string while the path drops it. query("why") then reads the value
  // out of that query.
  EXPECT_EQ(all[0].target, "/api/auth/logout?why=test");
  EXPECT_EQ(all[0].path, "/api/auth/logout");
  EXPECT_EQ(all[0].body, "{\"user_id\":\"u\"}");
  EXPECT_EQ(all[0].header("authorization"), "Bearer t");
  EXPECT_EQ(all[0].header("X-PROBE"), "1");
  EXPECT_EQ(all[0].query("why"), "test");
  EXPECT_EQ(all[1].path, "/missing");
  EXPECT_EQ(all[2].method, "DELETE");

  const auto logout = server->requests_for("/api/auth/logout");
  ASSERT_EQ(logout.size(), 2u);
  EXPECT_EQ(logout[0].method, "POST");
  EXPECT_EQ(logout[1].method, "DELETE");
  // requests_for() compares with the path alone, so a string with a query in it matches nothing.
  EXPECT_TRUE(server->requests_for("/api/auth/logout?why=test").empty());
}

TEST(devserver_script, keep_alive_serves_several_requests_on_one_connection) {
  auto server = start_server();
  ASSERT_TRUE(server);
  // The bodies differ so that swapped or repeated answers would be noticed.
  server->queue("GET", "/one", Scripted{.body = "1"});
  server->queue("GET", "/two", Scripted{.body = "2"});
  auto c = Connection::open(server->port());
  ASSERT_TRUE(c.has_value());
  // Both requests in one write: the second is read from what followed the first.
  ASSERT_TRUE(c->write(devserver_test::request_text("GET", "/one", {}, "", true) +
                       devserver_test::request_text("GET", "/two", {}, "", true))
                  .has_value());
  // Both replies come down the same connection in request order, so this read has to end exactly
  // where the first reply does.
  const auto one = c->read_reply();
  ASSERT_TRUE(one.has_value()) << one.error();
  const auto two = c->read_reply();
  ASSERT_TRUE(two.has_value()) << two.error();
  EXPECT_EQ(one->body, "1");
  EXPECT_EQ(two->body, "2");
}

// ---- limits ----

TEST(devserver_limits, body_cap) {
  Options options;
  // The cap is inclusive: a body of 1024 bytes is accepted and one of 1025 is refused with 413.
  options.max_body_bytes = 1024;
  auto server = start_server(options);
  ASSERT_TRUE(server);
  struct Case {
    std::size_t bytes;
    int status;
  };
  const Case cases[] = {{0, 200}, {1024, 200}, {1025, 413}, {64 * 1024, 413}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // Queued afresh in each round, since an accepted request uses up its answer.
    server->queue("POST", "/upload", Scripted{.body = "{}"});
    // At 64 KiB, far past the cap, the client must still receive a proper 413 and not just a
    // dropped connection.
    const auto reply = send(server->port(), "POST", "/upload", {}, std::string(c.bytes, 'b'));
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(reply->status, c.status);
  }
  // Refused requests are not recorded.
  const auto seen = server->requests_for("/upload");
  ASSERT_EQ(seen.size(), 2u);
  // The log holds the two accepted bodies in order, first the empty one and then the one of
  // exactly 1024 bytes.
  EXPECT_EQ(seen[1].body.size(), 1024u);
}

TEST(devserver_limits, default_cap_takes_the_largest_agent_step) {
  // A relayed Meeting Pi agent step may carry 32 MiB of JSON (a long tool
  // result): exactly that reaches the route, one byte more is refused. The
  // route's answer is scripted, so only the size is under test.
  auto server = start_server();
  ASSERT_TRUE(server);
  const std::string head =
      R"({"meeting_pi_session":true,"messages":[{"role":"user","content":"hi"},)"
      R"({"role":"tool","content":")";
  const std::string tail = R"("}]})";
  // 33554432 bytes. This server runs with default options, so changing the default cap makes one
  // of the two cases fail.
  constexpr std::size_t largest = 32 * 1024 * 1024;
  struct Case {
    std::size_t bytes;
    int status;
  };
  for (const Case c : {Case{largest, 200}, Case{largest + 1, 413}}) {
    SCOPED_TRACE(c.bytes);
    server->queue("POST", "/api/ai/agent/step", Scripted{.body = "{}"});
    // The padding fills whatever head and tail leave over, so the whole JSON body, not just the
    // tool text, has the wanted size. The letter r needs no escaping in JSON, so each one adds
    // exactly one byte.
    const std::string body = head + std::string(c.bytes - head.size() - tail.size(), 'r') + tail;
    const auto reply = send(
        server->port(), "POST", "/api/ai/agent/step",
        {{"Authorization", "Bearer dev-access-token"}, {"Content-Type", "application/json"}}, body);
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(reply->status, c.status);
  }
  // Only the request of the largest size is logged; the one that was a byte longer never gets
  // there.
  const auto seen = server->requests_for("/api/ai/agent/step");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body.size(), largest);
}

// A chunked request announces no total length, so the cap has to be applied to the bytes as they
// are decoded. The size 10 is hexadecimal: the first chunk brings 16 bytes and just meets the cap,
// and the one-byte chunk after it makes 17.
TEST(devserver_limits, chunked_body_over_the_cap_is_refused) {
  Options options;
  options.max_body_bytes = 16;
  auto server = start_server(options);
  ASSERT_TRUE(server);
  auto c = Connection::open(server->port());
  ASSERT_TRUE(c.has_value());
  ASSERT_TRUE(c->write("POST /c HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                       "10\r\n0123456789abcdef\r\n1\r\nX\r\n0\r\n\r\n")
                  .has_value());
  const auto reply = c->read_reply();
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(reply->status, 413);
}

TEST(devserver_limits, header_cap) {
  Options options;
  // The 100-byte padding leaves the headers under this cap, while 2000 bytes exceed it by
  // themselves. The refusal is 431, which tells it apart from the 413 for bodies.
  options.max_header_bytes = 1024;
  auto server = start_server(options);
  ASSERT_TRUE(server);
  server->queue("GET", "/h", Scripted{.body = "{}"});
  const auto small = send(server->port(), "GET", "/h", {{"X-Pad", std::string(100, 'p')}});
  ASSERT_TRUE(small.has_value()) << small.error();
  EXPECT_EQ(small->status, 200);
  const auto large = send(server->port(), "GET", "/h", {{"X-Pad", std::string(2000, 'p')}});
  ASSERT_TRUE(large.has_value()) << large.error();
  EXPECT_EQ(large->status, 431);
}

// In turn, a bad request line, a header line without a colon and a length that is not a number.
// They are written raw on a fresh connection each, and none of them may end up in the request log.
TEST(devserver_limits, malformed_requests_get_400) {
  auto server = start_server();
  ASSERT_TRUE(server);
  const char* requests[] = {
      "NOT A REQUEST\r\n\r\n",
      "GET / HTTP/1.1\r\nNo colon here\r\n\r\n",
      "POST / HTTP/1.1\r\nContent-Length: ten\r\n\r\n",
  };
  for (const char* text : requests) {
    SCOPED_TRACE(text);
    auto c = Connection::open(server->port());
    ASSERT_TRUE(c.has_value());
    ASSERT_TRUE(c->write(text).has_value());
    const auto reply = c->read_reply();
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(reply->status, 400);
  }
  EXPECT_TRUE(server->requests().empty());
}

TEST(devserver_limits, a_slow_client_is_dropped_at_the_read_deadline) {
  Options options;
  // Short enough to keep the test quick, as each of the four cases has to wait it out.
  options.read_deadline = std::chrono::milliseconds(200);
  auto server = start_server(options);
  ASSERT_TRUE(server);
  struct Case {
    const char* name;
    std::string sent;
  };
  // Each case stalls at a different stage of reading: before the first byte, inside the request
  // line, after a header but before the blank line, and with 3 of 10 announced body bytes sent.
  // The deadline must cover all of them.
  const Case cases[] = {
      {"nothing sent", ""},
      {"half a request line", "GET /api/auth"},
      {"headers never end", "GET / HTTP/1.1\r\nHost: x\r\n"},
      {"body shorter than announced", "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto connection = Connection::open(server->port());
    ASSERT_TRUE(connection.has_value());
    // The first case only connects, so a client that never writes is covered too.
    if (!c.sent.empty()) {
      ASSERT_TRUE(connection->write(c.sent).has_value());
    }
    const auto rest = connection->read_until_closed();
    ASSERT_TRUE(rest.has_value()) << rest.error();
    EXPECT_EQ(*rest, "");  // closed without an answer
  }
  // An incomplete request is not logged, however far it got.
  EXPECT_TRUE(server->requests().empty());
  // The server goes on serving.
  const auto reply = send(server->port(), "GET", "/after");
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(reply->status, 404);
}

// Answering one request must not lift the deadline for the next. Without a new one, an idle client
// could hold its connection open for good.
TEST(devserver_limits, the_deadline_applies_to_each_request_of_a_connection) {
  Options options;
  options.read_deadline = std::chrono::milliseconds(200);
  auto server = start_server(options);
  ASSERT_TRUE(server);
  server->queue("GET", "/first", Scripted{.body = "{}"});
  auto c = Connection::open(server->port());
  ASSERT_TRUE(c.has_value());
  ASSERT_TRUE(c->write(devserver_test::request_text("GET", "/first", {}, "", true)).has_value());
  const auto first = c->read_reply();
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(first->status, 200);
  // An idle keep-alive connection is closed once the next request is overdue.
  const auto rest = c->read_until_closed();
  ASSERT_TRUE(rest.has_value()) << rest.error();
  // The close comes without any bytes, so a client does not mistake it for a reply to a request it
  // never sent.
  EXPECT_EQ(*rest, "");
}

// ---- parallel servers ----

TEST(devserver_parallel, servers_keep_their_own_scripts_and_logs) {
  constexpr int count = 4;
  std::vector<std::unique_ptr<Server>> servers;
  for (int i = 0; i < count; ++i) {
    servers.push_back(start_server());
    ASSERT_TRUE(servers.back());
    // Each server answers with its own number, so an answer taken from another server's script
    // shows up as the wrong digit.
    servers.back()->queue("GET", "/who", Scripted{.body = std::to_string(i)});
  }
  // Declared after the servers and so destroyed before them. Futures from std::async wait in their
  // destructors, so no request outlives the server it talks to, even if an assertion ends the test
  // early.
  std::vector<std::future<Result<devserver_test::Reply>>> replies;
  for (int i = 0; i < count; ++i)
    replies.push_back(
        std::async(std::launch::async, [port = servers[static_cast<std::size_t>(i)]->port()] {
          return send(port, "GET", "/who");
        }));
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    // Replies are collected by index, not in the order they finish, so i is still the number the
    // server was scripted with.
    const auto reply = replies[static_cast<std::size_t>(i)].get();
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(reply->body, std::to_string(i));
    // Exactly one entry in each log shows that no request was recorded by a neighbour.
    EXPECT_EQ(servers[static_cast<std::size_t>(i)]->requests().size(), 1u);
  }
  // Each has its own store too: a token issued by one is unknown to another.
  const auto issued = servers[0]->issue_tokens("dev-user-1");
  ASSERT_TRUE(issued.has_value()) << issued.error();
  const auto elsewhere = send(servers[1]->port(), "GET", "/api/auth/db-key",
                              {{"Authorization", "Bearer " + issued->access_token}});
  ASSERT_TRUE(elsewhere.has_value()) << elsewhere.error();
  EXPECT_EQ(elsewhere->status, 401);
}

TEST(devserver_parallel, one_server_answers_many_clients_at_once) {
  auto server = start_server();
  ASSERT_TRUE(server);
  constexpr int clients = 16;
  std::vector<std::future<Result<devserver_test::Reply>>> replies;
  for (int i = 0; i < clients; ++i)
    replies.push_back(std::async(std::launch::async, [port = server->port(), i] {
      // The number only makes the targets differ; the path, and so the route, is the same for all
      // 16 requests.
      return send(port, "GET", "/api/users/by-google/dev-google-1?n=" + std::to_string(i),
                  {{"Authorization", "Bearer dev-access-token"}});
    }));
  for (auto& f : replies) {
    const auto reply = f.get();
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(reply->status, 200);
  }
  // An exact count, so an entry lost or doubled while the clients are served at the same time
  // fails the test.
  EXPECT_EQ(server->requests().size(), static_cast<std::size_t>(clients));
}

}  // namespace
