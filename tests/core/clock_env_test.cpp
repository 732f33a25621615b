/*
 * Checks a hand-moved clock, environment lookups against an in-memory set and the real process,
 * and thread names and ids. The clock and the in-memory environment are local to their tests; the
 * real variable is removed again by the test that sets it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/clock.h"
#include "core/env.h"
#include "core/thread_name.h"

namespace {

using namespace std::chrono_literals;

TEST(manual_clock, moves_only_when_told) {
  core::clock::ManualClock clock(core::clock::WallTime{1'000'000ms});
  const auto mono = clock.monotonic_now();
  EXPECT_EQ(clock.unix_millis(), 1'000'000);
  EXPECT_EQ(clock.unix_seconds(), 1'000);

  clock.sleep_for(1500ms);
  EXPECT_EQ(clock.unix_millis(), 1'001'500);
  EXPECT_EQ(clock.monotonic_now() - mono, 1500ms);

  // Setting the wall time back to 5 ms must leave the monotonic reading where the sleep put it,
  // 1500 ms after the start.
  clock.set_wall(core::clock::WallTime{5ms});
  EXPECT_EQ(clock.unix_millis(), 5);
  EXPECT_EQ(clock.monotonic_now() - mono, 1500ms);
}

TEST(manual_clock, negative_times_round_down) {
  core::clock::ManualClock clock(core::clock::WallTime{-1500ms});
  EXPECT_EQ(clock.unix_millis(), -1500);
  // -1500 ms is -1.5 seconds, which rounds down to -2; plain integer division would give -1.
  EXPECT_EQ(clock.unix_seconds(), -2);
}

TEST(fake_env, set_get_unset) {
  core::env::FakeEnv env{{"A", "1"}};
  EXPECT_EQ(env.get("A"), "1");
  EXPECT_EQ(env.get("B"), std::nullopt);
  env.set("B", "");
  EXPECT_EQ(env.get("B"), "");
  env.unset("A");
  EXPECT_EQ(env.get("A"), std::nullopt);
}

TEST(system_env, reads_the_process_environment) {
  ASSERT_EQ(setenv("BRISVALE_TEST_ENV_PROBE", "x y", 1), 0);
  EXPECT_EQ(core::env::system_env().get("BRISVALE_TEST_ENV_PROBE"), "x y");
  unsetenv("BRISVALE_TEST_ENV_PROBE");
  EXPECT_EQ(core::env::system_env().get("BRISVALE_TEST_ENV_PROBE"), std::nullopt);
}

TEST(thread_name, unnamed_by_default_full_names_and_unique_ids) {
  std::string seen_default, seen_named;
  std::uint64_t id_a = 0, id_b = 0;
  std::thread plain([&] {
    seen_default = core::thread_name::current();
    id_a = core::thread_name::current_id();
    EXPECT_EQ(core::thread_name::current_id(), id_a);  // stable
  });
  // Joined before the second thread starts, so the differing ids also show that an ended thread's
  // id was not reused.
  plain.join();
  auto named = core::thread_name::spawn("assist-click-through-watch", [&] {
    seen_named = core::thread_name::current();
    id_b = core::thread_name::current_id();
  });
  named.join();
  EXPECT_EQ(seen_default, "unnamed");
  EXPECT_EQ(seen_named, "assist-click-through-watch");  // longer than the kernel's 15 bytes
  EXPECT_GE(id_a, 1u);
  EXPECT_NE(id_a, id_b);
}

}  // namespace
