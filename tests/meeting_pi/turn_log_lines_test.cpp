// The log lines of the prompt and sync commands: what a prompt and a sync
// write, in their exact forms.
#include <gtest/gtest.h>

#include "auth/support/log_capture.h"
#include "core/runtime.h"
#include "fake_worker_world.h"
#include "meeting_pi/turn_commands.h"

namespace {

namespace world = fake_worker_world;

// Whether `line` is `prefix` followed by whole milliseconds and nothing else.
bool ends_in_ms(const std::string& line, const std::string& prefix) {
  // rfind with position 0 tests only the start of the line. The length check refuses a line that
  // ends at the prefix, because the digit search below finds nothing wrong in an empty rest. With
  // the prefix "duration_ms=", "duration_ms=12" passes, while "duration_ms=" and "duration_ms=12
  // x" do not.
  if (line.rfind(prefix, 0) != 0 || line.size() == prefix.size()) return false;
  return line.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

// One prompt and then one sync go to the same session. The prompt comes first and makes the
// worker, so its hydration logs created=true and the sync logs created=false; swapping the two
// would change the expected lines.
TEST(MeetingPiTurnLogs, prompt_and_sync_lines) {
  auto recorder = std::make_shared<world::Recorder>();
  auto state = std::make_shared<meeting_pi::MeetingPiState>(world::links(recorder));
  core::async::Runtime runtime({.threads = 2, .thread_name_prefix = "turn-logs"});
  runtime.start();
  // Taken before the first command, so the hydration lines are included and earlier output is not.
  const std::size_t mark = log_test::mark();
  const std::string id = meeting_pi::random_uuid();
  // The optional text is two plain letters and one accented letter of two bytes. These four bytes
  // must be logged as chars=3, so characters are counted here.
  auto prompt = meeting_pi::commands::meeting_pi_prompt(
      {.window_label = "main"}, state, "m-1", "j-1", id, "echo:ok", std::nullopt,
      std::string("ab\xC3\xA9"), std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_EQ(runtime.spawn(std::move(prompt)).wait(), std::string("ok"));
  auto sync = meeting_pi::commands::meeting_pi_sync({.window_label = "main"}, state, "m-1", "j-1",
                                                    0, false, std::nullopt, std::string(" x "));
  ASSERT_TRUE(runtime.spawn(std::move(sync)).wait().has_value());
  const std::string scope = meeting_pi::scope_label(
      world::owner_scope(), meeting_pi::ContextKind::live_meeting, "m-1", "j-1");
  // The part shared by the lines that name the context. The prompt_slot line carries only the
  // request id.
  const std::string head = "kind=live_meeting scope=" + scope;

  const auto hydration = log_test::messages_since(mark, "[MeetingPiTiming] hydration_finished");
  // Must stop the test when it fails, since the next line reads the first element. The duration
  // differs from run to run, so only the text before it is compared exactly.
  ASSERT_EQ(hydration.size(), 1u);
  EXPECT_TRUE(ends_in_ms(hydration[0], "[MeetingPiTiming] hydration_finished " + head +
                                           " created=true success=true duration_ms="))
      << hydration[0];
  const auto started = log_test::messages_since(mark, "[MeetingPi] prompt_started");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_TRUE(ends_in_ms(started[0],
                         "[MeetingPi] prompt_started " + head + " request_id=" + id + " queue_ms="))
      << started[0];
  EXPECT_EQ(log_test::messages_since(mark, "[MeetingPi] prompt_slot"),
            std::vector<std::string>{"[MeetingPi] prompt_slot request_id=" + id +
                                     " user_instruction=true chars=3"});
  const auto finished = log_test::messages_since(mark, "[MeetingPi] prompt_finished");
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_TRUE(ends_in_ms(finished[0], "[MeetingPi] prompt_finished " + head + " request_id=" + id +
                                          " success=true duration_ms="))
      << finished[0];
  EXPECT_EQ(log_test::messages_since(mark, "[MeetingPi] project_folder"),
            std::vector<std::string>{"[MeetingPi] project_folder found=false missing=false"});
  const auto synced = log_test::messages_since(mark, "[MeetingPiTiming] sync_finished");
  ASSERT_EQ(synced.size(), 1u);
  EXPECT_TRUE(ends_in_ms(synced[0], "[MeetingPiTiming] sync_finished " + head +
                                        " created=false success=true duration_ms="))
      << synced[0];
  EXPECT_EQ(log_test::messages_since(mark, "[MeetingPi] context_synced"),
            std::vector<std::string>{"[MeetingPi] context_synced " + head + " context_chars=0"});
  // The sessions are closed while the runtime still runs; only then are its threads stopped and
  // joined.
  state->shutdown_all();
  runtime.stop();
  runtime.join();
}

}  // namespace
