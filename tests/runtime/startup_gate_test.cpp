#include "runtime/startup_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/env.h"
#include "logging/detailed_log.h"
#include "support/files.h"

namespace {

namespace asio = boost::asio;
namespace gate = runtime::startup_gate;
using namespace std::chrono_literals;
using gate::Trigger;

TEST(startup_gate, autostart_only_for_the_exact_argument) {
  struct Case {
    std::vector<std::string> args;
    bool autostart;
  };
  const Case cases[] = {
      {{"/usr/bin/brisvale"}, false},
      {{"/usr/bin/brisvale", "--autostart"}, true},
      {{"/usr/bin/brisvale", "brisvale://auth-complete", "--autostart"}, true},
      // The program's own path counts like any argument.
      {{"--autostart"}, true},
      {{"/usr/bin/brisvale", "--autostart=1"}, false},
      {{"/usr/bin/brisvale", "x--autostart"}, false},
      {{"/usr/bin/brisvale", "--autostart "}, false},
      {{"/usr/bin/brisvale", "--AUTOSTART"}, false},
      {{"/usr/bin/brisvale", "-autostart"}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(gate::is_autostart_launch(c.args), c.autostart);
  }
}

TEST(startup_gate, this_test_process_is_not_an_autostart_launch) {
  EXPECT_FALSE(gate::autostart());
}

TEST(startup_gate, milestone_milliseconds) {
  const core::clock::MonoTime start{std::chrono::seconds(100)};
  struct Case {
    std::chrono::nanoseconds elapsed;
    std::int64_t offset_ms;
    std::int64_t ms;
  };
  const Case cases[] = {
      {0ns, 0, 0},
      {999'999ns, 0, 0},
      {1ms, 0, 1},
      {1s + 3'700'000ns, 0, 1003},
      {90s + 999'999'999ns, 0, 90'999},
      {-5ms, 0, 0},  // a clock read before the instant counts as the instant
      {2ms, 7, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elapsed.count());
    EXPECT_EQ(gate::milestone_ms({start, c.offset_ms}, start + c.elapsed), c.ms);
  }
}

TEST(startup_gate, milestone_message_is_byte_exact) {
  EXPECT_EQ(gate::milestone_message(false, "setup_start", 12),
            "[startup] autostart=false phase=setup_start ms=12");
  EXPECT_EQ(gate::milestone_message(true, "ready", 0), "[startup] autostart=true phase=ready ms=0");
}

// Counts reads, so a test can tell that an idle mark does not even read it.
class CountingClock final : public core::clock::Clock {
 public:
  core::clock::WallTime wall_now() const override { return inner.wall_now(); }
  core::clock::MonoTime monotonic_now() const override {
    ++reads;
    return inner.monotonic_now();
  }
  void sleep_for(std::chrono::nanoseconds d) const override { inner.sleep_for(d); }

  core::clock::ManualClock inner;
  mutable int reads = 0;
};

struct LogUnderTest {
  explicit LogUnderTest(std::optional<std::string> switch_value) {
    if (switch_value) env.set("BRISVALE_LOG", *switch_value);
  }
  std::string lines() const {
    const auto path = dir.path() / "brisvale.log";
    return std::filesystem::exists(path) ? test_support::read_file(path) : std::string();
  }

  test_support::TempDir dir{"startup-gate"};
  core::env::FakeEnv env;
  core::clock::ManualClock log_clock;
  std::string stderr_text;
  std::unique_ptr<logging::DetailedLog> log;

  logging::DetailedLog& open() {
    log = std::make_unique<logging::DetailedLog>(logging::DetailedLogOptions{
        .env = &env,
        .clock = &log_clock,
        .log_folder = dir.path(),
        .error_sink = [this](std::string_view bytes) { stderr_text.append(bytes); }});
    return *log;
  }
};

TEST(startup_gate, mark_writes_nothing_while_logging_is_off) {
  for (const char* off : {"", "0", "off"}) {
    SCOPED_TRACE(off);
    LogUnderTest under_test{std::string(off)};
    CountingClock clock;
    gate::mark_to(under_test.open(), clock, {clock.inner.monotonic_now(), 0}, false, "setup_start");
    EXPECT_EQ(clock.reads, 0);
    EXPECT_EQ(under_test.lines(), "");
    EXPECT_EQ(under_test.stderr_text, "");
  }
}

TEST(startup_gate, mark_writes_one_line_measured_from_the_start_clock) {
  LogUnderTest under_test{"1"};
  CountingClock clock;
  const gate::ProcessClock start{clock.inner.monotonic_now(), 0};
  clock.inner.advance(12ms + 400us);
  gate::mark_to(under_test.open(), clock, start, true, "setup_start");
  clock.inner.advance(30ms);
  gate::mark_to(*under_test.log, clock, start, true, "ready");
  const std::vector<std::string> lines = test_support::split_lines(under_test.lines());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with("] [startup] autostart=true phase=setup_start ms=12")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with("] [startup] autostart=true phase=ready ms=42")) << lines[1];
}

TEST(startup_gate, process_clock_is_set_once) {
  gate::set_process_clock();
  const gate::ProcessClock first = gate::process_clock();
  gate::set_process_clock();
  EXPECT_EQ(gate::process_clock().instant, first.instant);
  EXPECT_EQ(gate::process_clock().offset_ms, 0);
}

TEST(startup_gate, trigger_names) {
  EXPECT_EQ(gate::trigger_name(Trigger::not_autostart), "not_autostart");
  EXPECT_EQ(gate::trigger_name(Trigger::meeting_detected), "meeting_detected");
  EXPECT_EQ(gate::trigger_name(Trigger::window_opened), "window_opened");
  EXPECT_EQ(gate::trigger_name(Trigger::rag_needed), "rag_needed");
}

// Starts gate.wait() on `context` and answers the flag it sets when it completes.
std::shared_ptr<bool> start_waiting(asio::io_context& context, const gate::HeavyWorkGate& g) {
  auto done = std::make_shared<bool>(false);
  asio::co_spawn(
      context,
      [&g, done]() -> asio::awaitable<void> {
        co_await g.wait();
        *done = true;
      },
      asio::detached);
  return done;
}

TEST(heavy_work_gate, a_closed_gate_holds_waiters_until_its_first_release) {
  gate::HeavyWorkGate g;
  EXPECT_FALSE(g.released());
  EXPECT_EQ(g.trigger(), std::nullopt);

  asio::io_context context;
  auto first = start_waiting(context, g);
  auto second = start_waiting(context, g);
  context.poll();
  EXPECT_FALSE(*first);
  EXPECT_FALSE(*second);

  EXPECT_TRUE(g.release(Trigger::meeting_detected));
  context.restart();
  context.poll();
  EXPECT_TRUE(*first);
  EXPECT_TRUE(*second);
  EXPECT_TRUE(g.released());
  EXPECT_EQ(g.trigger(), Trigger::meeting_detected);
}

TEST(heavy_work_gate, the_first_release_wins_and_later_ones_change_nothing) {
  gate::HeavyWorkGate g;
  EXPECT_TRUE(g.release(Trigger::rag_needed));
  EXPECT_FALSE(g.release(Trigger::window_opened));
  EXPECT_FALSE(g.release(Trigger::not_autostart));
  EXPECT_EQ(g.trigger(), Trigger::rag_needed);
  EXPECT_TRUE(g.released());
}

TEST(heavy_work_gate, racing_releases_record_exactly_one_trigger) {
  for (int round = 0; round < 20; ++round) {
    gate::HeavyWorkGate g;
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    const Trigger triggers[] = {Trigger::meeting_detected, Trigger::window_opened,
                                Trigger::rag_needed, Trigger::not_autostart};
    for (const Trigger t : triggers) {
      threads.emplace_back([&g, &winners, t] {
        if (g.release(t)) ++winners;
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(winners.load(), 1);
    EXPECT_TRUE(g.released());
    EXPECT_TRUE(g.trigger().has_value());
  }
}

TEST(heavy_work_gate, the_process_gate_is_open_from_its_creation) {
  // Awaited before anything else touched it in this process: completes at once.
  asio::io_context context;
  auto done = std::make_shared<bool>(false);
  asio::co_spawn(
      context,
      [done]() -> asio::awaitable<void> {
        co_await gate::wait_for_heavy_work();
        *done = true;
      },
      asio::detached);
  context.poll();
  EXPECT_TRUE(*done);
  EXPECT_TRUE(gate::gate().released());
  EXPECT_EQ(gate::gate().trigger(), Trigger::not_autostart);
}

TEST(heavy_work_gate, releases_of_the_process_gate_change_nothing) {
  std::vector<std::thread> threads;
  for (const Trigger t : {Trigger::meeting_detected, Trigger::window_opened, Trigger::rag_needed,
                          Trigger::window_opened}) {
    threads.emplace_back([t] { gate::release_and_log(t); });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(gate::gate().released());
  EXPECT_EQ(gate::gate().trigger(), Trigger::not_autostart);
}

}  // namespace
