// The Meeting Pi log lines that carry meaning: dropped replies, worker spawns
// and a worker that stopped on its own (with its exit and standard error).
#include <gtest/gtest.h>

#include "auth/support/log_capture.h"
#include "fake_worker_world.h"

namespace {

namespace world = fake_worker_world;
using namespace std::chrono_literals;

// Members are built in declaration order, and the tests rely on it: state takes its links from
// recorder, and mark is taken before start() so that the first spawn's log line falls after it.
// With mark below session, the spawn test would find no line.
struct MeetingPiLogs : ::testing::Test {
  std::shared_ptr<world::Recorder> recorder = std::make_shared<world::Recorder>();
  meeting_pi::MeetingPiState state{world::links(recorder)};
  std::size_t mark = log_test::mark();
  std::shared_ptr<meeting_pi::MeetingPiSession> session = start();

  ~MeetingPiLogs() override { state.shutdown_all(); }
  // Yields null, after recording a failure, when no session could be had. EXPECT_TRUE is used
  // because ASSERT_TRUE returns void and cannot stand in a function that returns a value.
  std::shared_ptr<meeting_pi::MeetingPiSession> start() {
    auto found = state.session(world::live(), "m-1", "j-1");
    EXPECT_TRUE(found);
    return found ? found->session : nullptr;
  }
  meeting_pi::Reply ask(std::string text, std::chrono::milliseconds timeout = 20s) {
    return world::run(session->request(world::prompt(std::move(text)), timeout));
  }
};

TEST_F(MeetingPiLogs, a_timed_out_reply_is_dropped_silently_and_a_second_one_is_logged) {
  EXPECT_EQ(ask("twice:300", 30ms), error("Meeting Pi worker timed out"));
  // This request runs with the 20 s default and must get its own answer, not a leftover reply to
  // the request given up after 30 ms.
  EXPECT_EQ(ask("late:600"), nlohmann::json("late answer"));
  EXPECT_EQ(log_test::messages_since(mark, "[MeetingPi] unmatched_reply"),
            std::vector<std::string>{"[MeetingPi] unmatched_reply kind=live_meeting scope=" +
                                     session->scope() + " dropped"});
}

TEST_F(MeetingPiLogs, the_spawn_is_timed_without_naming_more_than_the_meeting) {
  const auto lines = log_test::messages_since(mark, "[MeetingPiTiming] worker_spawned");
  ASSERT_EQ(lines.size(), 1u);
  // rfind with position 0 yields 0 only on a prefix match, so the varying duration after the
  // equals sign stays out of the comparison.
  EXPECT_EQ(lines[0].rfind("[MeetingPiTiming] worker_spawned kind=live_meeting meeting_id=m-1 "
                           "duration_ms=",
                           0),
            0u);
}

TEST_F(MeetingPiLogs, a_worker_that_exits_on_its_own_is_logged_with_exit_and_stderr) {
  EXPECT_EQ(ask("stderr-exit:1"), error("Meeting Pi worker stopped"));
  // The failed reply can arrive before the crash is recorded, so the test waits for the record
  // before it reads the log.
  ASSERT_TRUE(recorder->wait([&] { return !recorder->crashes.empty(); }));
  const auto lines = log_test::messages_since(mark, "[MeetingPi] worker stopped");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("[MeetingPi] worker stopped: Meeting Pi worker closed its output; "
                           "exit=exit status: 1; stderr=eeee",
                           0),
            0u);
  EXPECT_EQ(lines[0].substr(lines[0].size() - 4), "TAIL");
  EXPECT_EQ(recorder->crashes, std::vector<std::string>{"exit_status_1"});
}

TEST_F(MeetingPiLogs, a_worker_the_host_stops_is_neither_logged_nor_reported) {
  EXPECT_EQ(ask("echo:x"), nlohmann::json("x"));
  session->stop();
  // A fresh session's spawn follows the old reader's end in the log.
  session = start();
  EXPECT_EQ(ask("echo:y"), nlohmann::json("y"));
  EXPECT_TRUE(log_test::messages_since(mark, "[MeetingPi] worker stopped").empty());
  EXPECT_TRUE(recorder->crashes.empty());
}

}  // namespace
