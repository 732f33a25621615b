// The registry of running compactions (one run per chat, waiting for a run to
// end, stopping them all) with compaction stand-ins on threads of their own,
// and the meeting-copy records of the tab state: taken with their tab, and
// emptied with every tab.
#include "lumivar/term/compactions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "lumivar/term/fixtures.h"
#include "lumivar/term/state.h"

namespace lumivar::compact {
namespace {

// Long enough for anything that must happen; a guard, not an expectation.
constexpr std::chrono::milliseconds plenty{30'000};

// A compaction that runs until its flag is set, then finishes.
std::thread obedient_run(Compactions& registry, const std::string& id, StopFlag flag) {
  return std::thread([&registry, id, flag = std::move(flag)] {
    while (!flag->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    registry.finish(id);
  });
}

TEST(compactions, one_run_per_chat_and_runs_of_other_chats_side_by_side) {
  Compactions registry;
  const StopFlag first = registry.begin("chat-a");
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(first->load());
  EXPECT_EQ(registry.begin("chat-a"), nullptr);
  const StopFlag other = registry.begin("chat-b");
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, first);

  registry.finish("chat-a");
  const StopFlag again = registry.begin("chat-a");
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, first);
  // Finishing what is not running changes nothing.
  registry.finish("chat-c");
  EXPECT_EQ(registry.begin("chat-b"), nullptr);
}

TEST(compactions, waiting_for_a_chat_ends_when_its_run_finishes) {
  Compactions registry;
  EXPECT_TRUE(registry.wait_free("chat-a", std::chrono::milliseconds(0)));
  const StopFlag flag = registry.begin("chat-a");
  ASSERT_NE(registry.begin("chat-b"), nullptr);
  EXPECT_FALSE(registry.wait_free("chat-a", std::chrono::milliseconds(20)));
  // Another chat's run does not hold the wait.
  EXPECT_TRUE(registry.wait_free("chat-c", std::chrono::milliseconds(0)));

  std::atomic<bool> free{false};
  std::thread waiter([&] { free = registry.wait_free("chat-a", plenty); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  registry.finish("chat-a");
  waiter.join();
  EXPECT_TRUE(free);
}

TEST(compactions, stopping_all_sets_every_flag_and_waits_for_the_runs) {
  Compactions registry;
  registry.stop_all(std::chrono::milliseconds(0));  // nothing runs: no wait
  const StopFlag a = registry.begin("chat-a");
  const StopFlag b = registry.begin("chat-b");
  std::thread run_a = obedient_run(registry, "chat-a", a);
  std::thread run_b = obedient_run(registry, "chat-b", b);
  registry.stop_all(plenty);
  EXPECT_TRUE(a->load());
  EXPECT_TRUE(b->load());
  EXPECT_TRUE(registry.wait_free("chat-a", std::chrono::milliseconds(0)));
  EXPECT_TRUE(registry.wait_free("chat-b", std::chrono::milliseconds(0)));
  run_a.join();
  run_b.join();
}

TEST(compactions, a_run_that_ignores_its_flag_does_not_hold_the_stop_beyond_its_limit) {
  Compactions registry;
  const StopFlag stuck = registry.begin("chat-a");
  registry.stop_all(std::chrono::milliseconds(30));
  EXPECT_TRUE(stuck->load());
  // Still registered: it never finished.
  EXPECT_EQ(registry.begin("chat-a"), nullptr);
}

CopyTab copy_of(std::string session) {
  return {.directory_id = "d1",
          .session_id = std::move(session),
          .folder = "/work/p1",
          .is_private = false,
          .agent = {tool::ConnectorKind::claude}};
}

TEST(lumivar_state_copies, a_tabs_copy_is_taken_with_the_tab_and_shared_copies_are_seen) {
  LumivarState state;
  state.set_copy("tab-1", copy_of("copy-1"));
  state.set_copy("tab-2", copy_of("copy-1"));
  state.set_copy("tab-3", copy_of("copy-3"));
  EXPECT_EQ(state.copy("tab-1"), copy_of("copy-1"));
  EXPECT_EQ(state.copy("tab-9"), std::nullopt);

  EXPECT_EQ(state.take_copy("tab-1"), copy_of("copy-1"));
  EXPECT_EQ(state.take_copy("tab-1"), std::nullopt);
  // tab-2 still continues copy-1.
  EXPECT_TRUE(state.continues_copy("copy-1"));
  close(state, "tab-2");
  EXPECT_FALSE(state.continues_copy("copy-1"));
  EXPECT_TRUE(state.continues_copy("copy-3"));
}

TEST(lumivar_state_copies, taking_or_shutting_all_tabs_empties_the_copies) {
  for (const bool shut_down : {false, true}) {
    SCOPED_TRACE(shut_down ? "shutdown_all" : "take_all");
    LumivarState state;
    state.set_copy("tab-1", copy_of("copy-1"));
    state.set_copy("tab-2", copy_of("copy-2"));
    if (shut_down) {
      state.shutdown_all();
    } else {
      (void)state.take_all();
    }
    EXPECT_FALSE(state.continues_copy("copy-1"));
    EXPECT_FALSE(state.continues_copy("copy-2"));
  }
}

TEST(lumivar_state_copies, shutting_all_tabs_down_stops_the_running_compactions) {
  LumivarState state;
  Compactions& registry = *state.compactions();
  const StopFlag flag = registry.begin("copy-1");
  std::thread run = obedient_run(registry, "copy-1", flag);
  state.shutdown_all();
  EXPECT_TRUE(flag->load());
  EXPECT_TRUE(registry.wait_free("copy-1", std::chrono::milliseconds(0)));
  run.join();
}

}  // namespace
}  // namespace lumivar::compact
