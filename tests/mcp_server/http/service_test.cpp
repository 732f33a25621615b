/*
 * Drives the MCP service directly, without a socket: a request goes into handle and the status,
 * headers, body and optional event stream that come back are checked. Most tests first send
 * initialize, take the session id from the reply's Mcp-Session-Id header and pass it with later
 * requests, since other messages need a session. A session belongs to the client that opened it,
 * and the tests on limits follow which session is ended when a client or the whole table is full.
 * Streams are watched through their cancelled state, which must change when their session or the
 * service ends.
 */
#include "mcp_server/http/service.h"

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcp_server/tools/core_tools.h"
#include "mcp_server/tools/handler.h"

namespace {

namespace http = mcp_server::http;
using nlohmann::json;

// The scope given here is the one that get_server_info reports in its answer below.
const mcp_server::auth::AuthedClient alice{
    .id = "client-a", .name = "A", .scopes = {"live:read"}, .user = "u"};
// Has the same user as alice but another id, so the tests that use both show that sessions are
// kept apart by client id and not by user.
const mcp_server::auth::AuthedClient bob{.id = "client-b", .name = "B", .scopes = {}, .user = "u"};

constexpr std::string_view initialize_body =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
    R"("capabilities":{},"clientInfo":{"name":"t","version":"1"}}})";

// A service with the two core tools and no web interface.
http::Service make_service(std::string version) {
  // Built without a web interface, so get_app_status has nobody to ask and answers app_not_ready.
  return http::Service(mcp_server::tools::App{.version = std::move(version)},
                       mcp_server::tools::core_tool_entries());
}

// The request is handed a pointer to the client, which therefore has to live until handle returns.
// Passing nullopt as the session leaves the header out, as a first initialize must.
http::ServiceResponse post(http::Service& service, std::string_view body,
                           std::optional<std::string_view> session,
                           const mcp_server::auth::AuthedClient& client = alice) {
  return service.handle({.method = "POST", .session_id = session, .body = body, .client = &client});
}

// Names are compared exactly, letter case included. A missing header gives an empty string, which
// then fails the caller's check on its size or value.
std::string header(const http::ServiceResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return {};
}

// A session made by `client`; its id.
std::string open_session(http::Service& service,
                         const mcp_server::auth::AuthedClient& client = alice) {
  const http::ServiceResponse answer = post(service, initialize_body, std::nullopt, client);
  // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
  // function that returns a string.
  EXPECT_EQ(answer.status, 200);
  return header(answer, "Mcp-Session-Id");
}

TEST(mcp_service, initialize_opens_a_session_with_the_server_description) {
  http::Service service = make_service("1.1.76");
  const http::ServiceResponse answer = post(service, initialize_body, std::nullopt);
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.content_type, "application/json");
  EXPECT_EQ(header(answer, "Mcp-Session-Id").size(), 36U);
  const json reply = json::parse(answer.body);
  EXPECT_EQ(reply["jsonrpc"], "2.0");
  EXPECT_EQ(reply["id"], 1);
  const json& result = reply["result"];
  EXPECT_EQ(result["protocolVersion"], "2025-06-18");
  // The extra parentheses are needed: the preprocessor would otherwise take the commas inside the
  // braces as separators between macro arguments.
  EXPECT_EQ(result["serverInfo"], (json{{"name", "brisvale"}, {"version", "1.1.76"}}));
  EXPECT_EQ(result["capabilities"], (json{{"tools", json::object()}}));
  EXPECT_EQ(result["instructions"], mcp_server::tools::instructions);
  // Fixes the length of the instructions text, so a change to its wording usually has to be
  // matched here.
  EXPECT_EQ(mcp_server::tools::instructions.size(), 391U);
  // Together with the four fields checked above, this rules out any further field in the result.
  EXPECT_EQ(result.size(), 4U);
  EXPECT_EQ(service.session_count(), 1U);
}

TEST(mcp_service, protocol_negotiation) {
  struct Case {
    json asked;
    std::string_view answered;
  };
  // A supported version is answered with itself. An unknown one, a number or null is no error: the
  // service offers 2025-11-25 and leaves it to the client to go on or not.
  const Case cases[] = {
      {"2025-11-25", "2025-11-25"},
      {"2025-03-26", "2025-03-26"},
      {"2024-11-05", "2024-11-05"},
      {"1999-01-01", "2025-11-25"},
      {7, "2025-11-25"},
      {nullptr, "2025-11-25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked.dump());
    // A new service for each row, so no row depends on a session opened by an earlier one.
    http::Service service = make_service("1.0.0");
    const json body{{"jsonrpc", "2.0"},
                    {"id", "x"},
                    {"method", "initialize"},
                    {"params", {{"protocolVersion", c.asked}}}};
    const http::ServiceResponse answer = post(service, body.dump(), std::nullopt);
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(json::parse(answer.body)["result"]["protocolVersion"], c.answered);
    // The id comes back with the type it was sent with, here a string and in the test above a
    // number.
    EXPECT_EQ(json::parse(answer.body)["id"], "x");
  }
}

TEST(mcp_service, requests_in_a_session) {
  http::Service service = make_service("1.0.0");
  const std::string session = open_session(service);
  struct Case {
    std::string_view body;
    json expected;  // the whole JSON-RPC reply
  };
  // Errors at the JSON-RPC level still travel with HTTP status 200: an unknown tool gives -32602
  // and an unknown method -32601. A tool that cannot do its work is not an error at that level;
  // app_not_ready arrives as ordinary text content with isError false.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":2,"method":"ping"})",
       {{"jsonrpc", "2.0"}, {"id", 2}, {"result", json::object()}}},
      {R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"get_meetings"}})",
       {{"jsonrpc", "2.0"},
        {"id", 4},
        {"error", {{"code", -32602}, {"message", "tool not found"}}}}},
      {R"({"jsonrpc":"2.0","id":"s","method":"tools/call","params":{"name":"get_server_info"}})",
       {{"jsonrpc", "2.0"},
        {"id", "s"},
        {"result",
         {{"content",
           {{{"type", "text"},
             {"text",
              R"({"beta":true,"scopes":["live:read"],"server":"brisvale","version":"1.0.0"})"}}}},
          {"isError", false},
          {"resultType", "complete"}}}}},
      // Without a web interface the status tool has no answer to wait for.
      {R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"get_app_status"}})",
       {{"jsonrpc", "2.0"},
        {"id", 6},
        {"result",
         {{"content",
           {{{"type", "text"},
             {"text",
              R"({"error":"app_not_ready","message":"Brisvale did not answer in time."})"}}}},
          {"isError", false},
          {"resultType", "complete"}}}}},
      {R"({"jsonrpc":"2.0","id":5,"method":"resources/list"})",
       {{"jsonrpc", "2.0"},
        {"id", 5},
        {"error", {{"code", -32601}, {"message", "Method not found"}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const http::ServiceResponse answer = post(service, c.body, session);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.content_type, "application/json");
    // Parsed before comparing, so the order of keys in the reply does not matter. The tools' own
    // JSON sits inside a string, though, and there the order does count.
    EXPECT_EQ(json::parse(answer.body), c.expected);
  }
}

TEST(mcp_service, tools_list_names_the_registered_tools_in_byte_order) {
  http::Service service = make_service("1.0.0");
  const std::string session = open_session(service);
  const json reply = json::parse(
      post(service, R"({"jsonrpc":"2.0","id":3,"method":"tools/list","params":{"cursor":"c"}})",
           session)
          .body);
  // at throws when the key is missing, while operator[] on a const json must not be used with an
  // absent key.
  const json& result = reply.at("result");
  // The request carried a cursor, yet the full list comes back in one piece with nothing left to
  // fetch.
  EXPECT_FALSE(result.contains("nextCursor"));
  std::vector<std::string> names;
  for (const json& tool : result.at("tools")) names.push_back(tool.at("name"));
  EXPECT_EQ(names, (std::vector<std::string>{"get_app_status", "get_server_info"}));
}

// A null client may still open a session and gets 200 for it. The refusal comes at tools/call, as
// a JSON-RPC internal error, so the tool never runs without a client to act for.
TEST(mcp_service, a_request_without_an_admitted_client_reaches_no_tool_body) {
  http::Service service = make_service("1.0.0");
  const http::ServiceResponse opened =
      service.handle({.method = "POST", .body = initialize_body, .client = nullptr});
  ASSERT_EQ(opened.status, 200);
  const std::string session = header(opened, "Mcp-Session-Id");
  const http::ServiceResponse called = service.handle(
      {.method = "POST",
       .session_id = session,
       .body =
           R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"get_server_info"}})",
       .client = nullptr});
  EXPECT_EQ(json::parse(called.body),
            (json{{"jsonrpc", "2.0"},
                  {"id", 7},
                  {"error", {{"code", -32603}, {"message", "request was not authenticated"}}}}));
}

TEST(mcp_service, http_level_answers) {
  http::Service service = make_service("1.0.0");
  const std::string session = open_session(service);
  // Opened by bob and then used by alice in the rows below, where it must be answered with 404
  // just like an id that does not exist.
  const std::string other = open_session(service, bob);
  struct Case {
    const char* name;
    http::ServiceRequest request;
    int status;
  };
  const Case cases[] = {
      {"notification",
       {.method = "POST",
        .session_id = session,
        .body = R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
        .client = &alice},
       202},
      {"response",
       {.method = "POST",
        .session_id = session,
        .body = R"({"jsonrpc":"2.0","id":9,"result":{}})",
        .client = &alice},
       202},
      {"unknown session",
       {.method = "POST",
        .session_id = "nope",
        .body = R"({"jsonrpc":"2.0","id":2,"method":"ping"})",
        .client = &alice},
       404},
      {"another client's session",
       {.method = "POST",
        .session_id = other,
        .body = R"({"jsonrpc":"2.0","id":2,"method":"ping"})",
        .client = &alice},
       404},
      {"no session",
       {.method = "POST",
        .session_id = std::nullopt,
        .body = R"({"jsonrpc":"2.0","id":2,"method":"ping"})",
        .client = &alice},
       400},
      {"notification without a session",
       {.method = "POST",
        .session_id = std::nullopt,
        .body = R"({"jsonrpc":"2.0","method":"x"})",
        .client = &alice},
       400},
      {"initialize again",
       {.method = "POST", .session_id = session, .body = initialize_body, .client = &alice},
       400},
      {"not JSON", {.method = "POST", .session_id = session, .body = "{", .client = &alice}, 400},
      {"batch",
       {.method = "POST",
        .session_id = session,
        .body = R"([{"jsonrpc":"2.0","id":2,"method":"ping"}])",
        .client = &alice},
       400},
      {"no method",
       {.method = "POST", .session_id = session, .body = R"({"jsonrpc":"2.0"})", .client = &alice},
       400},
      {"unsupported protocol header",
       {.method = "POST",
        .session_id = session,
        .protocol_version = "1999-01-01",
        .body = R"({"jsonrpc":"2.0","id":2,"method":"ping"})",
        .client = &alice},
       400},
      {"supported protocol header",
       {.method = "POST",
        .session_id = session,
        .protocol_version = "2025-06-18",
        .body = R"({"jsonrpc":"2.0","id":2,"method":"ping"})",
        .client = &alice},
       200},
      {"GET stream", {.method = "GET", .session_id = session, .client = &alice}, 200},
      {"GET stream asking for it",
       {.method = "GET",
        .session_id = session,
        .accept = "application/json;q=0.5, Text/Event-Stream ; q=1",
        .client = &alice},
       200},
      {"GET stream taking any text",
       {.method = "GET", .session_id = session, .accept = "text/*", .client = &alice},
       200},
      {"GET stream refusing it",
       {.method = "GET", .session_id = session, .accept = "application/json", .client = &alice},
       406},
      {"GET without a session", {.method = "GET", .client = &alice}, 400},
      {"GET another client's stream",
       {.method = "GET", .session_id = other, .client = &alice},
       404},
      {"PUT", {.method = "PUT", .session_id = session, .client = &alice}, 405},
      {"DELETE another client's session",
       {.method = "DELETE", .session_id = other, .client = &alice},
       404},
      {"DELETE without a session", {.method = "DELETE", .client = &alice}, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const http::ServiceResponse answer = service.handle(c.request);
    EXPECT_EQ(answer.status, c.status);
    if (c.status == 202) {
      // A 202 says the message was taken in, and there is no JSON-RPC reply to send with it.
      EXPECT_TRUE(answer.body.empty());
    }
    // Only an opened event stream is held open.
    EXPECT_EQ(answer.stream.has_value(), c.request.method == "GET" && c.status == 200);
  }
  // Sent without a session and still answered with the allowed methods, so the method is judged
  // before the session is asked for.
  EXPECT_EQ(header(service.handle({.method = "PUT", .client = &alice}), "Allow"),
            "GET, POST, DELETE");
}

TEST(mcp_service, an_event_stream_is_the_sessions_and_ends_with_it) {
  http::Service service = make_service("1.0.0");
  const std::string session = open_session(service);
  // A second session of the same client, which shows that a DELETE ends the streams of one session
  // and not those of the client as a whole.
  const std::string kept = open_session(service);
  const http::ServiceResponse opened =
      service.handle({.method = "GET", .session_id = session, .client = &alice});
  ASSERT_TRUE(opened.stream.has_value());
  EXPECT_EQ(opened.content_type, "text/event-stream");
  EXPECT_EQ(header(opened, "Cache-Control"), "no-cache");
  EXPECT_EQ(header(opened, "Mcp-Session-Id"), session);
  // The opening answer carries headers only; the connection is then held open through the stream.
  EXPECT_TRUE(opened.body.empty());
  const http::ServiceResponse other =
      service.handle({.method = "GET", .session_id = kept, .client = &alice});
  ASSERT_TRUE(other.stream.has_value());
  EXPECT_FALSE(opened.stream->is_cancelled());

  // Another client cannot end it; its own DELETE does, and leaves other sessions' streams.
  EXPECT_EQ(service.handle({.method = "DELETE", .session_id = session, .client = &bob}).status,
            404);
  EXPECT_FALSE(opened.stream->is_cancelled());
  EXPECT_EQ(service.handle({.method = "DELETE", .session_id = session, .client = &alice}).status,
            200);
  EXPECT_TRUE(opened.stream->is_cancelled());
  EXPECT_FALSE(other.stream->is_cancelled());
}

TEST(mcp_service, a_session_made_room_for_ends_its_streams_and_so_does_the_service) {
  // Held by pointer so that the test can destroy the service while it still holds an answer with
  // an open stream.
  auto service = std::make_unique<http::Service>(mcp_server::tools::App{.version = "1.0.0"},
                                                 mcp_server::tools::core_tool_entries());
  const std::string oldest = open_session(*service);
  const http::ServiceResponse first =
      service->handle({.method = "GET", .session_id = oldest, .client = &alice});
  ASSERT_TRUE(first.stream.has_value());
  // Starts at 1 because the oldest session already takes one place. The loop fills the client's
  // share exactly, so nothing has to make room yet.
  for (std::size_t i = 1; i < http::max_sessions_per_client; ++i) open_session(*service);
  EXPECT_FALSE(first.stream->is_cancelled());
  const std::string newest = open_session(*service);  // the oldest makes room
  EXPECT_TRUE(first.stream->is_cancelled());
  const http::ServiceResponse last =
      service->handle({.method = "GET", .session_id = newest, .client = &alice});
  ASSERT_TRUE(last.stream.has_value());
  service.reset();
  // The stream's state has to stay readable after the service is gone, since whoever holds the
  // connection learns of the end through it.
  EXPECT_TRUE(last.stream->is_cancelled());
}

TEST(mcp_service, delete_ends_the_session) {
  http::Service service = make_service("1.0.0");
  const std::string session = open_session(service);
  EXPECT_EQ(service.handle({.method = "DELETE", .session_id = session, .client = &alice}).status,
            200);
  // A deleted session is answered like one that never existed, which tells the client to
  // initialize again.
  EXPECT_EQ(post(service, R"({"jsonrpc":"2.0","id":2,"method":"ping"})", session).status, 404);
  EXPECT_EQ(service.session_count(), 0U);
}

constexpr std::string_view ping_body = R"({"jsonrpc":"2.0","id":2,"method":"ping"})";

TEST(mcp_service, a_clients_least_recently_used_session_makes_room_for_its_new_one) {
  http::Service service = make_service("1.0.0");
  const std::string first = open_session(service);
  const std::string second = open_session(service);
  // Starts at 2 for the two sessions opened above and brings the client exactly to its limit.
  for (std::size_t i = 2; i < http::max_sessions_per_client; ++i) open_session(service);
  // Using the first makes the second the least recently used.
  EXPECT_EQ(post(service, ping_body, first).status, 200);
  open_session(service);
  EXPECT_EQ(service.session_count(), http::max_sessions_per_client);
  EXPECT_EQ(post(service, ping_body, first).status, 200);
  // The second session was opened after the first but used less recently. If age alone decided,
  // the first would have been ended instead.
  EXPECT_EQ(post(service, ping_body, second).status, 404);
}

TEST(mcp_service, one_client_opening_sessions_in_a_loop_ends_only_its_own) {
  http::Service service = make_service("1.0.0");
  const std::string bobs = open_session(service, bob);
  // Runs well past both the client's share and the whole table. Bob's session is the least
  // recently used of all by then, so a rule that looked at the whole table would have ended it.
  for (std::size_t i = 0; i < 3 * http::max_sessions; ++i) open_session(service, alice);
  // Alice's full share and bob's one session.
  EXPECT_EQ(service.session_count(), http::max_sessions_per_client + 1);
  EXPECT_EQ(post(service, ping_body, bobs, bob).status, 200);
}

TEST(mcp_service, a_full_table_makes_room_from_the_client_that_holds_the_most) {
  http::Service service = make_service("1.0.0");
  // Six clients: five hold their share, the sixth one session more than the
  // rest's average, which fills the table.
  std::vector<mcp_server::auth::AuthedClient> clients;
  for (int i = 0; i < 6; ++i) {
    clients.push_back(
        {.id = "client-" + std::to_string(i), .name = "C", .scopes = {}, .user = "u"});
  }
  std::vector<std::vector<std::string>> held(clients.size());
  // Five times 19 and 5 more make 100, which has to equal max_sessions. If a limit changes, these
  // shares must change with it, each staying within the share of one client.
  const std::size_t shares[] = {19, 19, 19, 19, 19, 5};
  for (std::size_t c = 0; c < clients.size(); ++c) {
    for (std::size_t i = 0; i < shares[c]; ++i)
      held[c].push_back(open_session(service, clients[c]));
  }
  // Stops the test if the table is not exactly full, because the next session would then push
  // nothing out and the checks below would mean nothing.
  ASSERT_EQ(service.session_count(), http::max_sessions);
  // Client 5 opens one more: client 0 (one of those holding the most, and the
  // first by id among them) gives its least recently used session.
  held[5].push_back(open_session(service, clients[5]));
  EXPECT_EQ(service.session_count(), http::max_sessions);
  // The front entry was opened first and not used since, so it is client 0's least recently used
  // session.
  EXPECT_EQ(post(service, ping_body, held[0].front(), clients[0]).status, 404);
  for (std::size_t c = 0; c < clients.size(); ++c) {
    SCOPED_TRACE(clients[c].id);
    // Skips the session of client 0 that has just been ended. The others must still answer,
    // including the one client 5 has just added, and a ping opens no session, so checking them
    // moves nothing out.
    for (std::size_t i = c == 0 ? 1 : 0; i < held[c].size(); ++i) {
      EXPECT_EQ(post(service, ping_body, held[c][i], clients[c]).status, 200) << i;
    }
  }
}

// Text nesting `depth` arrays around `inner`: [[[...]]].
std::string nested(std::size_t depth, std::string_view inner = "") {
  // nested(2, "1") gives [[1]]. A depth of 0 gives the inner text alone.
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(mcp_service, refused_messages_get_their_json_rpc_error_and_the_service_goes_on) {
  http::Service service = make_service("1.0.0");
  const std::string session = open_session(service);
  // The id is null in both errors, even where the message did carry a usable one, such as the 2 in
  // the first row.
  const json parse_error{{"jsonrpc", "2.0"},
                         {"id", nullptr},
                         {"error", {{"code", -32700}, {"message", "Parse error"}}}};
  const json invalid_request{{"jsonrpc", "2.0"},
                             {"id", nullptr},
                             {"error", {{"code", -32600}, {"message", "Invalid Request"}}}};
  struct Case {
    const char* name;
    std::string body;
    json expected;
  };
  // The outer object counts as a level, so 127 arrays in params reach depth 128 and are refused.
  // Too much depth and bytes that are not UTF-8 are parse errors. A message that parses but has an
  // array, an object or a boolean as its id is an invalid request, and that holds for responses as
  // well as requests.
  const Case cases[] = {
      // 40 KB of nesting once overflowed the stack of the thread that answered.
      {"params 20,000 deep",
       R"({"jsonrpc":"2.0","id":2,"method":"ping","params":)" + nested(20'000) + "}", parse_error},
      {"id 20,000 deep", R"({"jsonrpc":"2.0","id":)" + nested(20'000) + R"(,"method":"ping"})",
       parse_error},
      {"params 128 deep",
       R"({"jsonrpc":"2.0","id":2,"method":"ping","params":)" + nested(127) + "}", parse_error},
      {"a string that is not UTF-8", "{\"jsonrpc\":\"2.0\",\"id\":\"\xff\",\"method\":\"ping\"}",
       parse_error},
      {"an array id", R"({"jsonrpc":"2.0","id":[2],"method":"ping"})", invalid_request},
      {"an object id", R"({"jsonrpc":"2.0","id":{"a":[1]},"method":"ping"})", invalid_request},
      {"a boolean id", R"({"jsonrpc":"2.0","id":true,"method":"ping"})", invalid_request},
      {"a response with an array id", R"({"jsonrpc":"2.0","id":[],"result":{}})", invalid_request},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one session, so each answer also shows that the refusals before it did not
    // end it.
    const http::ServiceResponse answer = post(service, c.body, session);
    // Unlike an unknown method or tool, which is answered with 200, a message that cannot be read
    // as a request gets an HTTP error too.
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(json::parse(answer.body), c.expected);
  }
  // Nesting within the reader's limit is answered.
  EXPECT_EQ(post(service,
                 R"({"jsonrpc":"2.0","id":3,"method":"ping","params":{"a":)" + nested(125) + "}}",
                 session)
                .body,
            R"({"id":3,"jsonrpc":"2.0","result":{}})");
  // Compared as text, with the keys in alphabetical order, the order in which nlohmann's default
  // object type writes them.
  EXPECT_EQ(post(service, R"({"jsonrpc":"2.0","id":"x","method":"ping"})", session).body,
            R"({"id":"x","jsonrpc":"2.0","result":{}})");
}

}  // namespace
