// start_meeting_session and end_meeting_session as the interface calls them:
// through a router table, on the process's back-end client, against the
// devserver stand-in; and the indexer slot's moves, read back from the slot and
// its log lines.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "auth/support/log_capture.h"
#include "core/json.h"
#include "core/runtime.h"
#include "db/backend/backend.h"
#include "db/backend/commands.h"
#include "db/backend/meeting_indexer.h"
#include "devserver/devserver.h"
#include "ipc/command.h"
#include "ipc/router.h"
#include "ipc/router_fixture.h"
#include "process_stand_in.h"
#include "slow_call/record_reader.h"
#include "speaker/microphone/types.h"

namespace {

namespace ipc_command = ipc;
namespace indexer = db::backend::meeting_indexer;
using db::backend::commands::StartMeetingSessionResponse;

// The start takes no arguments; the end reads its meeting id from the payload key meetingId.
struct MeetingCommands {
  static constexpr auto rows = std::tuple{
      ipc_command::async<"start_meeting_session", &db::backend::commands::start_meeting_session>(),
      ipc_command::async<"end_meeting_session", &db::backend::commands::end_meeting_session>(
          ipc_command::key("meetingId")),
  };
};

constexpr std::string_view start_path = "/api/meetings/start";

boost::asio::awaitable<std::expected<std::string, backend_auth::AuthError>> meeting_dev_token() {
  co_return "dev-access-token";
}

// The id goes into the JSON as it stands, so it must hold nothing that needs escaping.
std::string session_body(std::string_view meeting_id) {
  return R"({"meeting_id":")" + std::string(meeting_id) +
         R"(","meeting_session_token":"mst-1","expires_at":"2026-12-16T18:00:00Z"})";
}

class MeetingSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!speaker::microphone::types::dev_build()) {
      GTEST_SKIP() << "only a development build honours BACKEND_URL";
    }
    server_ = &backend_test::process_stand_in();
    runtime_.start();
    handler_ = ipc::router::make_invoke_handler_for<MeetingCommands>(
        {.runtime = &runtime_, .persistence_log = &records_.log()});
    db::backend::set_token_source(&meeting_dev_token);
    // The indexer slot outlives a test, and several tests here end with a meeting still running.
    // Stopping and waiting gives each test an empty slot.
    runtime_.spawn(indexer::stop()).wait();
  }
  void TearDown() override { db::backend::set_token_source(nullptr); }

  // The default payload suits the start command, which takes no arguments.
  std::string call(std::string command, std::string payload = "{}") {
    auto reply = std::make_shared<router_test::FakeReply>();
    EXPECT_TRUE(handler_(router_test::call(std::move(command), std::move(payload)), reply));
    return reply->wait();
  }
  // A started session's response, read back from the reply.
  StartMeetingSessionResponse start() {
    // Skips the five characters of "json " and parses the rest. If that fails, the test is marked
    // failed and goes on with an empty response.
    const std::string reply = call("start_meeting_session");
    EXPECT_TRUE(reply.starts_with("json ")) << reply;
    Result<StartMeetingSessionResponse> read =
        core::json::read_text<StartMeetingSessionResponse>(reply.substr(5));
    EXPECT_TRUE(read.has_value()) << reply;
    return read.value_or(StartMeetingSessionResponse{});
  }
  // The log is shared, so a test takes a mark first and sees only the lines written since then.
  std::vector<std::string> indexer_lines(std::size_t mark) {
    return log_test::messages_since(mark, "[Indexer]");
  }

  // handler_ is declared last and so destroyed first, before the runtime and the log it points to.
  devserver::Server* server_ = nullptr;
  slow_call_test::RecordedLog records_;
  core::async::Runtime runtime_{{.threads = 2, .thread_name_prefix = "test-async"}};
  platform::desktop::InvokeHandler handler_;
};

TEST_F(MeetingSession, a_start_answers_the_socket_address_and_indexes_the_meeting) {
  const std::size_t mark = log_test::mark();
  const StartMeetingSessionResponse a = start();
  EXPECT_EQ(a.ws_url, "ws://127.0.0.1:" + std::to_string(server_->port()) + "/api/ai/stt/stream");
  EXPECT_FALSE(a.meeting_session_token.empty());
  EXPECT_FALSE(a.meeting_id.empty());
  EXPECT_EQ(indexer::active_meeting(), a.meeting_id);
  const auto seen = server_->requests_for(start_path);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().method, "POST");
  EXPECT_EQ(seen.back().header("authorization"), "Bearer dev-access-token");
  EXPECT_TRUE(seen.back().body.empty());

  // A meeting that was never ended: its indexer stops before the new one starts.
  const StartMeetingSessionResponse b = start();
  // An assert, because with equal ids the second start would be a no-op and the lines expected
  // below would make no sense.
  ASSERT_NE(a.meeting_id, b.meeting_id);
  EXPECT_EQ(indexer::active_meeting(), b.meeting_id);
  // The order is the point: the old worker's exit line comes before the new start line, so two
  // workers do not overlap.
  EXPECT_EQ(
      indexer_lines(mark),
      (std::vector<std::string>{"[Indexer] started for meeting " + a.meeting_id,
                                "[Indexer] start_for_meeting(" + b.meeting_id +
                                    ") \xE2\x80\x94 stopping stale indexer for " + a.meeting_id,
                                "[Indexer] worker for meeting " + a.meeting_id + " exiting",
                                "[Indexer] started for meeting " + b.meeting_id}));

  // The same meeting again: untouched, and still a full answer.
  server_->queue("POST", std::string(start_path), {.body = session_body(b.meeting_id)});
  // A fresh mark leaves out the four lines checked above.
  const std::size_t again = log_test::mark();
  const StartMeetingSessionResponse same = start();
  EXPECT_EQ(same.meeting_id, b.meeting_id);
  EXPECT_EQ(same.meeting_session_token, "mst-1");
  EXPECT_EQ(indexer::active_meeting(), b.meeting_id);
  EXPECT_EQ(indexer_lines(again),
            std::vector<std::string>{"[Indexer] start_for_meeting(" + b.meeting_id +
                                     ") \xE2\x80\x94 already running, no-op"});
}

TEST_F(MeetingSession, a_failed_start_leaves_the_running_indexer_alone) {
  // The meeting started here must still be in the slot after each refusal. A start that stopped
  // the old indexer before reading the reply would fail this test.
  const StartMeetingSessionResponse running = start();
  struct Case {
    std::string name;
    devserver::Scripted answer;
    std::string reply;  // the rejection, or its beginning when it ends with "..."
  };
  // The status and the body both go into the text, so an empty body leaves it ending in a colon
  // and a space. For replies that cannot be parsed, only the beginning is compared.
  const Case cases[] = {
      {"refused",
       {.status = 409, .body = "already live"},
       "reject /meetings/start failed (409 Conflict): already live"},
      {"refused without a body",
       {.status = 500},
       "reject /meetings/start failed (500 Internal "
       "Server Error): "},
      {"no expires_at",
       {.body = R"({"meeting_id":"m9","meeting_session_token":"t"})"},
       "reject Parse meeting response failed: ..."},
      {"not JSON", {.body = "<html>"}, "reject Parse meeting response failed: ..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->queue("POST", std::string(start_path), c.answer);
    const std::string reply = call("start_meeting_session");
    // Drops the three dots and compares the rest as a prefix.
    if (c.reply.ends_with("...")) {
      EXPECT_TRUE(reply.starts_with(c.reply.substr(0, c.reply.size() - 3))) << reply;
    } else {
      EXPECT_EQ(reply, c.reply);
    }
    EXPECT_EQ(indexer::active_meeting(), running.meeting_id);
  }
  // Comes after the loop, since without a token the start fails before any scripted answer could
  // be used.
  db::backend::set_token_source(nullptr);
  EXPECT_EQ(call("start_meeting_session"), "reject [AUTH_401] not logged in");
  EXPECT_EQ(indexer::active_meeting(), running.meeting_id);
}

TEST_F(MeetingSession, an_end_stops_the_indexer_before_it_tells_the_back_end) {
  struct Case {
    std::string name;
    bool running;
    std::optional<devserver::Scripted> answer;  // none: the stand-in's own
    std::string reply;
    std::string logged;
  };
  // The second case shows that a failing back end does not keep the indexer alive: the slot is
  // empty although the command rejects.
  const Case cases[] = {
      {"ends the session", true, std::nullopt, "json null", "[Indexer] stopping for meeting "},
      {"the back end fails", true, devserver::Scripted{.status = 500},
       "reject /meetings/end failed: 500 Internal Server Error", "[Indexer] stopping for meeting "},
      // The stand-in knows no such meeting.
      {"nothing indexed", false, std::nullopt, "reject /meetings/end failed: 404 Not Found",
       "[Indexer] stop() called with no active indexer (no-op)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string meeting = "never-started";
    // Each running case starts its own meeting, because the case before it has emptied the slot.
    if (c.running) meeting = start().meeting_id;
    const std::string end_path = "/api/meetings/" + meeting + "/end";
    // Can only be queued now, as the path holds the id the start has just returned.
    if (c.answer) server_->queue("POST", end_path, *c.answer);
    const std::size_t before = server_->requests_for(end_path).size();
    const std::size_t mark = log_test::mark();
    EXPECT_EQ(call("end_meeting_session", R"({"meetingId":")" + meeting + R"("})"), c.reply);
    EXPECT_EQ(indexer::active_meeting(), std::nullopt);
    // Exactly one request goes out, also when it fails and when no indexer was running.
    EXPECT_EQ(server_->requests_for(end_path).size(), before + 1);
    const std::vector<std::string> lines = indexer_lines(mark);
    // A running worker leaves two lines, the stop and its exit; an empty slot leaves only the
    // no-op line. The assert protects the indexing below.
    ASSERT_EQ(lines.size(), c.running ? 2U : 1U);
    EXPECT_EQ(lines[0], c.running ? c.logged + meeting : c.logged);
    // The worker drains its queue before the stop returns.
    if (c.running) {
      EXPECT_EQ(lines[1], "[Indexer] worker for meeting " + meeting + " exiting");
    }
  }
}

// The slot is emptied whatever id is passed, so ending an old meeting also stops the indexing of
// the current one. The replies are ignored, since only the slot matters here.
TEST_F(MeetingSession, an_end_for_another_meeting_still_stops_the_running_one) {
  ASSERT_TRUE(indexer::active_meeting() == std::nullopt);
  (void)start();
  EXPECT_NE(indexer::active_meeting(), std::nullopt);
  (void)call("end_meeting_session", R"({"meetingId":"some-other-meeting"})");
  EXPECT_EQ(indexer::active_meeting(), std::nullopt);
}

TEST_F(MeetingSession, the_meeting_id_stays_one_path_segment) {
  struct Case {
    std::string id;
    std::string path;
  };
  // Slash, question mark, equals sign and hash are percent-encoded, while dots, hyphens and
  // underscores stay. With its slashes encoded, "a/../../admin" cannot climb out of
  // /api/meetings/.
  const Case cases[] = {
      {"a/../../admin", "/api/meetings/a%2F..%2F..%2Fadmin/end"},
      {"x?y=1", "/api/meetings/x%3Fy%3D1/end"},
      {"m#frag", "/api/meetings/m%23frag/end"},
      {"plain-id_1", "/api/meetings/plain-id_1/end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Counts requests to all paths, because a wrongly encoded id would land on a path this test
    // does not know.
    const std::size_t before = server_->requests().size();
    // Written by the JSON writer, so the id reaches the command exactly as listed.
    const std::string payload =
        core::json::write(std::map<std::string, std::string>{{"meetingId", c.id}});
    (void)call("end_meeting_session", payload);
    const std::vector<devserver::Request> seen = server_->requests();
    ASSERT_EQ(seen.size(), before + 1);
    EXPECT_EQ(seen.back().target, c.path);
  }
}

TEST_F(MeetingSession, the_meeting_id_is_required) {
  // A running meeting makes the check strict: an end that got as far as the command would empty
  // the slot, so a filled slot shows that the arguments were refused first.
  const StartMeetingSessionResponse running = start();
  EXPECT_EQ(call("end_meeting_session", "{}"),
            "reject command end_meeting_session missing required key meetingId");
  EXPECT_EQ(call("end_meeting_session", R"({"meetingId":5})"),
            "reject invalid args `meetingId` for command `end_meeting_session`: invalid type: "
            "integer `5`, expected a string");
  EXPECT_EQ(indexer::active_meeting(), running.meeting_id);
}

}  // namespace
