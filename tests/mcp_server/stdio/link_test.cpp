// The stdio bridge's link and loop against a scripted HTTP peer on a unix
// socket: what a post sends, how an answer is read, the answer size limit, and
// the renewal of a session the peer no longer knows.
#include "mcp_server/stdio/link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "bridge_run.h"
#include "core/runtime.h"
#include "http_stub.h"
#include "mcp_server/stdio/messages.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
namespace stdio = mcp_server::stdio;
using stdio_test::answer;
using stdio_test::BridgeRun;
using stdio_test::HttpStub;
using stdio_test::SeenRequest;

// Options for tests in which a peer already listens, so a launch is an error. ADD_FAILURE records
// it without leaving the lambda, which still has to return a value; FAIL would not compile here
// because it returns void.
stdio::ConnectOptions no_launch() {
  return {.start_app = []() -> stdio::Started {
    ADD_FAILURE() << "the link started the application";
    return {};
  }};
}

// Googletest builds a new fixture for each test, so no test shares its folder, diagnostics or
// threads with another. The runtime is declared last and so is destroyed first, while the stream
// and the folder still exist.
class StubLink : public ::testing::Test {
 protected:
  StubLink() { runtime.start(); }

  fs::path data_home() const { return dir.path() / "data"; }
  // The bridge tests pass just data_home(), as XDG_DATA_HOME, and expect the bridge to arrive at
  // this same path by itself. The folders below data_home() therefore have to match what the
  // bridge derives.
  fs::path socket_path() const { return data_home() / "io.brisvale.brisvale" / "mcp" / "mcp.sock"; }

  std::unique_ptr<stdio::Link> link(std::string token = "tok") {
    return std::make_unique<stdio::Link>(socket_path().string(), std::move(token), diagnostics,
                                         no_launch());
  }

  // Runs the post on the runtime and blocks the test thread until it ends. There are two layers of
  // result: the outer one tells whether the task itself completed, the inner Posted whether the
  // exchange worked. A failed task is recorded as a test failure and handed back as an IoError, so
  // callers have one kind of result to look at.
  stdio::Posted post(stdio::Link& to, std::optional<std::string> session, std::string body) {
    auto done = runtime.spawn(to.post(std::move(session), std::move(body))).wait();
    EXPECT_TRUE(done.has_value()) << done.error();
    return done.value_or(std::unexpected(stdio::IoError{}));
  }

  test_support::TempDir dir{"bv-stdio-stub"};
  std::ostringstream err;
  stdio::Diagnostics diagnostics{err};
  core::async::Runtime runtime{core::async::RuntimeOptions{.threads = 2}};
};

// Compares the raw bytes the peer received, so the order, case and spacing of the headers count as
// much as their values. A new header in the link breaks this test until it is added to the
// expected text.
TEST_F(StubLink, a_post_sends_the_message_unchanged_behind_its_headers) {
  HttpStub stub(socket_path(), [](const SeenRequest&) { return answer(202, {}, ""); });
  const std::string fixed =
      "host: brisvale\r\nauthorization: Bearer tok\r\ncontent-type: application/json\r\n"
      "accept: application/json, text/event-stream\r\n";
  struct Case {
    std::string body;
    std::optional<std::string> session;
    std::string routing;  // the header lines between the fixed ones and the length
  };
  // The odd spacing in the first body shows that the client's text is forwarded and not written
  // anew from parsed JSON. An absent session sends no session header, while an empty one sends the
  // header with an empty value. A batch in an array gets no routing headers, even though its
  // element has a method.
  const Case cases[] = {
      {R"({ "jsonrpc":"2.0", "id":5, "method":"tools/call", "params":{"name":"search_meetings",)"
       R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2025-11-25"}} })",
       "s-1",
       "mcp-method: tools/call\r\nmcp-name: search_meetings\r\nmcp-protocol-version: "
       "2025-11-25\r\nmcp-session-id: s-1\r\n"},
      {"not json at all", std::nullopt, ""},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", "", "mcp-session-id: \r\n"},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", "s-2",
       "mcp-method: notifications/initialized\r\nmcp-session-id: s-2\r\n"},
      // Nested deeper than the strict reader takes: sent as it is, like text
      // that is no JSON.
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"x","a":)" +
           std::string(20'000, '[') + std::string(20'000, ']') + "}}",
       std::nullopt, ""},
  };
  auto to = link();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const stdio::Posted posted = post(*to, c.session, c.body);
    ASSERT_TRUE(posted.has_value()) << posted.error().text;
    EXPECT_EQ(posted->status, 202);
    // The stub lives through all cases and keeps the earlier requests, so this case's request is
    // the last one.
    const std::vector<SeenRequest> seen = stub.seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().raw, "POST /mcp HTTP/1.1\r\n" + fixed + c.routing + "content-length: " +
                                   std::to_string(c.body.size()) + "\r\n\r\n" + c.body);
  }
}

// Values taken from the token, the message and the session id all end up in header lines, so each
// of the three sources is tried with a character that must not get there.
TEST_F(StubLink, a_header_value_with_a_control_character_sends_nothing) {
  HttpStub stub(socket_path(), [](const SeenRequest&) { return answer(200, {}, "{}"); });
  struct Case {
    std::string token;
    std::string body;
    std::optional<std::string> session;
  };
  // The escapes in the first two bodies sit in raw strings, so the JSON parser decodes them: the
  // method then holds a real line feed or a DEL. The session in the last case would add a header
  // line "x: y" of its own if it were sent.
  const Case cases[] = {
      {"tok", R"({"jsonrpc":"2.0","id":1,"method":"a\nb"})", std::nullopt},
      {"tok", R"({"jsonrpc":"2.0","id":1,"method":"del\u007f"})", std::nullopt},
      {"t\x01k", R"({"jsonrpc":"2.0","id":1,"method":"ping"})", std::nullopt},
      {"tok", R"({"jsonrpc":"2.0","id":1,"method":"ping"})", "s\r\nx: y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // The token is fixed when a link is made, so each case needs its own link.
    auto to = link(c.token);
    const stdio::Posted posted = post(*to, c.session, c.body);
    ASSERT_FALSE(posted.has_value());
    EXPECT_EQ(posted.error().kind, stdio::IoError::Kind::other);
    EXPECT_EQ(posted.error().text, "invalid HTTP header value");
  }
  // A tab is a usable header character.
  auto to = link("t\tk");
  EXPECT_TRUE(post(*to, std::nullopt, "{}").has_value());
  // One request in total, the one with the tab: the four refused cases put nothing on the wire.
  EXPECT_EQ(stub.seen().size(), 1U);
}

// An error status is still a successful post: the caller gets the status and the text and decides
// what they mean.
TEST_F(StubLink, an_answer_is_read_whatever_its_status) {
  struct Case {
    std::string_view name;
    int status;
    std::vector<std::string> headers;
    std::string body;
    std::optional<std::string> session;
    bool event_stream;
    std::string text;
  };
  // An empty session header gives an empty id, but one with bytes outside ASCII counts as absent.
  // The media type is compared by case and without its parameters, so "text/event-stream;
  // charset=utf-8" is a stream and the capitals are not. In the last case the invalid byte ff
  // becomes U+FFFD, the bytes ef bf bd. Its literal is split because "\xffb" would be read as one
  // longer hex escape.
  const Case cases[] = {
      {"unknown session", 404, {}, "gone", std::nullopt, false, "gone"},
      {"guard refusal",
       401,
       {"content-type: application/json"},
       R"({"error":"missing_token"})",
       std::nullopt,
       false,
       R"({"error":"missing_token"})"},
      {"session", 200, {"mcp-session-id: abc-1"}, "", "abc-1", false, ""},
      {"empty session", 200, {"mcp-session-id:"}, "", "", false, ""},
      {"session not ASCII", 200, {"mcp-session-id: ab\xc3\xa9"}, "", std::nullopt, false, ""},
      {"event stream with charset",
       200,
       {"content-type: text/event-stream; charset=utf-8"},
       "",
       std::nullopt,
       true,
       ""},
      {"event stream in capitals",
       200,
       {"content-type: TEXT/EVENT-STREAM"},
       "",
       std::nullopt,
       false,
       ""},
      {"JSON", 200, {"content-type: application/json"}, "{}", std::nullopt, false, "{}"},
      {"body not UTF-8",
       200,
       {},
       "a\xff"
       "b",
       std::nullopt,
       false,
       "a\xef\xbf\xbd"
       "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpStub stub(socket_path(),
                  [&](const SeenRequest&) { return answer(c.status, c.headers, c.body); });
    auto to = link();
    const stdio::Posted posted = post(*to, std::nullopt, "{}");
    ASSERT_TRUE(posted.has_value()) << posted.error().text;
    EXPECT_EQ(posted->status, c.status);
    EXPECT_EQ(posted->session_id, c.session);
    EXPECT_EQ(posted->event_stream, c.event_stream);
    EXPECT_EQ(posted->body, c.text);
    // Closing a unix socket leaves its file behind, and binding to an existing path fails. The
    // next case listens at the same path, so the file has to go first.
    fs::remove(socket_path());
  }
}

TEST_F(StubLink, answers_are_read_up_to_16_mib) {
  struct Case {
    std::size_t size;
    bool declared;  // with a Content-Length, else ended by closing the connection
  };
  // The limit is inclusive: exactly max_answer_bytes passes and one byte more fails. Both ways of
  // ending a body are tried, since without a declared length the excess shows only while reading.
  const Case cases[] = {
      {stdio::max_answer_bytes, true},
      {stdio::max_answer_bytes + 1, true},
      {stdio::max_answer_bytes, false},
      {stdio::max_answer_bytes + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << (c.declared ? " declared" : " until closed"));
    const std::string body(c.size, 'x');
    HttpStub stub(socket_path(), [&](const SeenRequest&) {
      return c.declared ? answer(200, {}, body)
                        : "HTTP/1.1 200 OK\r\nconnection: close\r\n\r\n" + body;
    });
    auto to = link();
    const stdio::Posted posted = post(*to, std::nullopt, "{}");
    if (c.size == stdio::max_answer_bytes) {
      ASSERT_TRUE(posted.has_value()) << posted.error().text;
      EXPECT_EQ(posted->body.size(), c.size);
    } else {
      ASSERT_FALSE(posted.has_value());
      EXPECT_EQ(posted.error().kind, stdio::IoError::Kind::other);
      EXPECT_EQ(posted.error().text, "length limit exceeded");
    }
    fs::remove(socket_path());
  }
}

// A peer with sessions "s1", "s2", ... made by each "initialize"; forget() makes
// it lose them all, as a restarted application does. Replayed "initialize"
// requests are refused with 401 when told so.
class SessionPeer {
 public:
  explicit SessionPeer(const fs::path& socket_path, bool refuse_replay)
      : refuse_replay_(refuse_replay),
        stub_(socket_path, [this](const SeenRequest& request) { return answer_to(request); }) {}

  // Leaves made_ as it is, so the session after a loss gets a new name ("s2") and replies can show
  // which session they were made in.
  void forget() {
    const std::lock_guard lock(mutex_);
    live_.clear();
  }
  std::vector<SeenRequest> seen() const { return stub_.seen(); }

 private:
  // Runs on the stub's connection threads, possibly several at once, hence the lock around the
  // state. Messages other than "initialize" need the live session or get 404; those without an id
  // get an empty 202, the rest a result that names their session.
  std::string answer_to(const SeenRequest& request) {
    const nlohmann::json message = nlohmann::json::parse(request.body, nullptr, false);
    const std::string* session = request.header("mcp-session-id");
    const std::lock_guard lock(mutex_);
    if (message.value("method", "") == "initialize") {
      // The first "initialize" makes made_ 1 and passes. A refused replay still counts, but leaves
      // live_ empty, so requests keep meeting 404.
      if (++made_ > 1 && refuse_replay_) return answer(401, {}, "no");
      live_ = "s" + std::to_string(made_);
      return answer(200, {"content-type: application/json", "mcp-session-id: " + live_},
                    R"({"jsonrpc":"2.0","id":)" + message["id"].dump() + R"(,"result":{}})");
    }
    if (session == nullptr || live_.empty() || *session != live_) return answer(404, {}, "gone");
    if (!message.contains("id")) return answer(202, {}, "");
    return answer(200, {"content-type: application/json"},
                  R"({"jsonrpc":"2.0","id":)" + message["id"].dump() + R"(,"result":{"in":")" +
                      *session + R"("}})");
  }

  const bool refuse_replay_;
  std::mutex mutex_;
  int made_ = 0;      // guarded by mutex_
  std::string live_;  // guarded by mutex_
  // Declared last: it starts to listen in its constructor and may call answer_to at once, which
  // needs the members above. For the same reason it is destroyed before them.
  HttpStub stub_;
};

TEST_F(StubLink, a_lost_session_is_renewed_once_for_every_request_that_met_it) {
  constexpr std::string_view initialize =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})";
  struct Case {
    bool refuse_replay;
    std::string reply3, reply4;
    std::size_t initializes, notifications;
  };
  // With replay allowed, both requests share one renewal: two "initialize" requests in all, and
  // one initialized notification. With replay refused, each request tries for itself, which makes
  // 1 + 2 = 3 and no notification.
  const Case cases[] = {
      {false, R"({"jsonrpc":"2.0","id":3,"result":{"in":"s2"}})",
       R"({"jsonrpc":"2.0","id":4,"result":{"in":"s2"}})", 2, 1},
      // Each request tries again, and reports the 404 it met.
      {true, stdio::error_reply("3", "Brisvale refused (404): gone"),
       stdio::error_reply("4", "Brisvale refused (404): gone"), 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refuse_replay);
    SessionPeer peer(socket_path(), c.refuse_replay);
    BridgeRun run(
        core::env::FakeEnv{{"BRISVALE_MCP_TOKEN", "tok"}, {"XDG_DATA_HOME", data_home().string()}},
        no_launch());
    run.send(initialize);
    EXPECT_EQ(run.next_line(), R"({"jsonrpc":"2.0","id":1,"result":{}})");
    run.send(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
    EXPECT_EQ(run.next_line(), R"({"jsonrpc":"2.0","id":2,"result":{"in":"s1"}})");
    peer.forget();
    run.send(R"({"jsonrpc":"2.0","id":3,"method":"ping"})");
    run.send(R"({"jsonrpc":"2.0","id":4,"method":"ping"})");
    // The two requests are in flight together and their replies may come in either order, so they
    // are counted, not compared in sequence. A reply given twice would show as a count of 2.
    std::map<std::string, int> replies;
    ++replies[run.next_line()];
    ++replies[run.next_line()];
    EXPECT_EQ(replies, (std::map<std::string, int>{{c.reply3, 1}, {c.reply4, 1}}));
    const BridgeRun::End end = run.finish();
    EXPECT_EQ(end.code, 0);
    // Nothing is left over, so the answer to the replayed "initialize" is kept from the client,
    // which asked for it just once.
    EXPECT_EQ(end.rest, "");

    std::size_t initializes = 0;
    std::size_t notifications = 0;
    for (const SeenRequest& seen : peer.seen()) {
      // The replay has to equal the client's own message byte for byte to be counted here, and it
      // must not carry the lost session's id.
      if (seen.body == initialize) {
        ++initializes;
        EXPECT_EQ(seen.header("mcp-session-id"), nullptr);
      }
      if (seen.body == stdio::initialized_notification) {
        ++notifications;
        ASSERT_NE(seen.header("mcp-session-id"), nullptr);
        // The test sends no such notification itself: the bridge does, inside the renewed session.
        EXPECT_EQ(*seen.header("mcp-session-id"), "s2");
      }
    }
    EXPECT_EQ(initializes, c.initializes);
    EXPECT_EQ(notifications, c.notifications);
    fs::remove(socket_path());
  }
}

TEST_F(StubLink, every_message_of_an_answer_becomes_one_line) {
  HttpStub stub(socket_path(), [](const SeenRequest& request) {
    if (request.body.find("\"stream\"") != std::string::npos) {
      // Holds four things: an event with CRLF line ends, a comment, an event whose data is no
      // JSON, and an event in two data lines that the body ends without a blank line. Just the
      // first and the last become output.
      return answer(200, {"content-type: text/event-stream"},
                    "event: message\r\ndata: {\"a\":1}\r\n\r\n: keep-alive\n\ndata: ping\n\n"
                    "id: 7\ndata: {\"b\":\ndata:  2}\n");
    }
    return answer(200, {"content-type: application/json"}, "\n{\n  \"id\": 1\n}\n\n");
  });
  BridgeRun run(
      core::env::FakeEnv{{"BRISVALE_MCP_TOKEN", "tok"}, {"XDG_DATA_HOME", data_home().string()}},
      no_launch());
  run.send(R"({"jsonrpc":"2.0","id":1,"method":"stream"})");
  EXPECT_EQ(run.next_line(), R"({"a":1})");
  // The two data lines are joined with a line feed, which the bridge writes as a space to keep the
  // message on one line. One of the two spaces before the 2 is the separator after the colon and
  // is dropped, so two remain: the former line feed and the space left over.
  EXPECT_EQ(run.next_line(), "{\"b\":  2}");
  run.send(R"({"jsonrpc":"2.0","id":1,"method":"pretty"})");
  // The outer line feeds are trimmed and the inner ones become spaces: after the brace, one for
  // the line feed plus two of indentation make three.
  EXPECT_EQ(run.next_line(), "{   \"id\": 1 }");
  EXPECT_EQ(run.finish().rest, "");
}

}  // namespace
