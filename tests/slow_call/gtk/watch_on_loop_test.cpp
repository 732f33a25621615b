// The main-thread watch against a real GTK main loop: a command that holds the
// main thread (at least three seconds, and until the watch has noticed, however
// late its thread runs on a loaded machine) is recorded once as stuck and once
// as recovered.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "../record_reader.h"
#include "platform/desktop/desktop.h"
#include "slow_call/slow_call.h"

namespace {

namespace pd = platform::desktop;
using namespace std::chrono_literals;

// The watch thread outlives the test: it posts through this, which refuses once
// the test is over, so the thread ends instead of touching a destroyed loop.
struct LoopHandle {
  std::mutex mutex;
  pd::Desktop* desktop = nullptr;  // guarded by mutex; null once the test ends

  bool post(std::function<void()> task) {
    std::lock_guard lock(mutex);
    return desktop != nullptr && desktop->post_to_main(std::move(task));
  }
};

int detail_ms(const std::string& detail) {
  const auto at = detail.find(" ms=");
  return at == std::string::npos ? -1 : std::stoi(detail.substr(at + 4));
}

TEST(main_thread_watch_on_loop, a_three_second_block_is_stuck_once_then_recovered) {
  // The watch thread writes to this log for the rest of the process, past the
  // static destructors at exit, so it is never destroyed.
  auto& log = *new slow_call_test::RecordedLog;
  auto made = pd::create({});
  ASSERT_TRUE(made.has_value()) << made.error();
  std::unique_ptr<pd::Desktop> desktop = std::move(*made);
  auto handle = std::make_shared<LoopHandle>();
  handle->desktop = desktop.get();

  slow_call::watch_main_thread(
      {.post_to_main =
           [handle](std::function<void()> task) { return handle->post(std::move(task)); },
       .persistence_log = &log.log()});
  // A few answered pings first.
  desktop->run_until([] { return false; }, 700ms);

  const auto seen = [&](std::string_view event_class) {
    for (const auto& r : log.records())
      if (r.event_class == event_class) return true;
    return false;
  };
  // The command holding the main thread: three seconds, then on until the watch
  // has written the stuck record (it reads the log, not the clock).
  slow_call::set_on_main("open_dashboard");
  const auto blocked_at = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(3s);
  while (!seen("main_thread_stuck") && std::chrono::steady_clock::now() - blocked_at < 60s) {
    std::this_thread::sleep_for(20ms);
  }
  slow_call::set_on_main(std::nullopt);

  EXPECT_TRUE(desktop->run_until([&] { return seen("main_thread_recovered"); }, 60s));
  {
    std::lock_guard lock(handle->mutex);
    handle->desktop = nullptr;
  }

  const auto records = log.records();
  ASSERT_EQ(records.size(), 2u) << log.text();
  EXPECT_EQ(records[0].event_class, "main_thread_stuck");
  EXPECT_TRUE(records[0].detail.starts_with("command=open_dashboard ms=")) << records[0].detail;
  // Noticed at a tick after a whole second unanswered; recovered after the block.
  EXPECT_GE(detail_ms(records[0].detail), 1000);
  EXPECT_EQ(records[1].event_class, "main_thread_recovered");
  EXPECT_TRUE(records[1].detail.starts_with("command=open_dashboard ms=")) << records[1].detail;
  // The unanswered ping was sent at the watch's first tick after the block
  // began, up to a ping interval into it (later on a loaded machine), so it
  // waited the block's three seconds less that much.
  EXPECT_GE(detail_ms(records[1].detail), 3000 - 2 * slow_call::ping_interval.count());
  EXPECT_GE(detail_ms(records[1].detail), detail_ms(records[0].detail));
}

}  // namespace
