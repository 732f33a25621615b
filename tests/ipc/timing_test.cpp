/*
 * Checks when the router writes a slow-call record and what name it puts there. Each timing test
 * gives the handler a fake clock and a recorded log, dispatches a call, and compares the records
 * with the expected list. One clock moves when the command says so, another at each reading, which
 * makes a timed call look slow whatever it does. The last two tests use commands that read or
 * clear the process-wide slot holding the current command's name.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/user_db/connection.h"
#include "ipc/router.h"
#include "platform/desktop/state_registry.h"
#include "router_fixture.h"
#include "slow_call/record_reader.h"
#include "slow_call/slow_call.h"
#include "test_commands.h"

namespace {

using router_test::call;
using router_test::FakeReply;
using slow_call_test::Record;
using slow_call_test::slow;

class router_timing : public ::testing::Test {
 protected:
  void SetUp() override { db::user_db::connection::remember_uid("user-a"); }
};

TEST_F(router_timing, a_synchronous_call_of_100_ms_or_more_leaves_one_record) {
  struct Case {
    std::uint32_t ms;
    std::vector<Record> records;
  };
  // The limit is inclusive: 99 ms leaves nothing and 100 ms leaves a record. A minute and a second
  // is still written in milliseconds, as 61000.
  const Case cases[] = {
      {0, {}},
      {99, {}},
      {100, {slow("main_thread", "command=takes_ms ms=100")}},
      {150, {slow("main_thread", "command=takes_ms ms=150")}},
      {61'000, {slow("main_thread", "command=takes_ms ms=61000")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    auto world = std::make_shared<router_test::World>();
    auto states = std::make_shared<platform::desktop::StateRegistry>();
    states->manage(world);
    slow_call_test::RecordedLog records;
    // The router reads the same clock that takes_ms advances, so the measured time is exactly the
    // requested one, however slow the machine is.
    auto handler = ipc::router::make_invoke_handler_for<router_test::TestCommands>(
        {.states = states, .clock = &world->clock, .persistence_log = &records.log()});
    auto reply = std::make_shared<FakeReply>();
    EXPECT_TRUE(handler(call("takes_ms", "{\"ms\":" + std::to_string(c.ms) + "}"), reply));
    // answers() does not wait, so this also checks that a synchronous command has replied, exactly
    // once, by the time the handler returns.
    EXPECT_EQ(reply->answers(), std::vector<std::string>{"json null"});
    EXPECT_EQ(records.records(), c.records);
  }
}

// A clock that moves 200 ms every time it is read, so that any call the router
// times looks slow.
class CrawlingClock final : public core::clock::Clock {
 public:
  core::clock::WallTime wall_now() const override { return time_.wall_now(); }
  // Time moves before it is read, so the first two readings are 200 ms and 400 ms after the start
  // and a call timed with two readings lasts 200 ms. The method is const, hence the mutable clock.
  core::clock::MonoTime monotonic_now() const override {
    time_.advance(std::chrono::milliseconds(200));
    return time_.monotonic_now();
  }
  void sleep_for(std::chrono::nanoseconds duration) const override { time_.advance(duration); }

 private:
  mutable core::clock::ManualClock time_;
};

TEST_F(router_timing, unknown_names_are_timed_and_refused_calls_are_not) {
  struct Case {
    std::string name;
    platform::desktop::Invocation invocation;
    bool handled;
    std::vector<Record> records;
  };
  // The capital letter makes "Quit_app" an unknown name: the handler returns false but a record is
  // left. The browser call counts as handled because it is refused with an answer, and with this
  // clock an empty list shows that it was not timed.
  const Case cases[] = {
      {"an unknown name",
       call("Quit_app"),
       false,
       {slow("main_thread", "command=Quit_app ms=200")}},
      {"a call from the in-app browser", call("quit_app", "{}", "lumivar-web", "tab"), true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CrawlingClock clock;
    slow_call_test::RecordedLog records;
    auto handler = ipc::router::make_invoke_handler_for<router_test::TestCommands>(
        {.clock = &clock, .persistence_log = &records.log()});
    // The cases are const and the handler takes over its invocation, so it gets a copy.
    platform::desktop::Invocation invocation = c.invocation;
    EXPECT_EQ(handler(std::move(invocation), std::make_shared<FakeReply>()), c.handled);
    EXPECT_EQ(records.records(), c.records);
  }
}

// Command bodies that look at, or empty, the slow-call slot.
std::optional<std::string> seen_on_main;
// At namespace scope because rows hold plain function pointers, which cannot capture a test's
// locals.
core::clock::ManualClock slot_clock;
void look_at_slot() { seen_on_main = slow_call::on_main(); }
void empty_slot_and_stall() {
  slow_call::set_on_main(std::nullopt);
  slot_clock.advance(std::chrono::milliseconds(150));
}

struct SlotCommands {
  static constexpr auto rows = std::tuple{
      ipc::sync<"look_at_slot", &look_at_slot>(),
      ipc::sync<"empty_slot_and_stall", &empty_slot_and_stall>(),
  };
};

TEST_F(router_timing, the_slot_names_the_command_only_while_it_is_dispatched) {
  // The slot outlives a single test, so it is emptied first; otherwise a leftover name could
  // confuse the checks below.
  slow_call::set_on_main(std::nullopt);
  auto handler = ipc::router::make_invoke_handler_for<SlotCommands>({});
  auto reply = std::make_shared<FakeReply>();
  ASSERT_TRUE(handler(call("look_at_slot"), reply));
  EXPECT_EQ(seen_on_main, "look_at_slot");
  EXPECT_EQ(slow_call::on_main(), std::nullopt);
  // An unknown name must leave the slot empty too, not just a command that ran.
  EXPECT_FALSE(handler(call("missing"), reply));
  EXPECT_EQ(slow_call::on_main(), std::nullopt);
}

TEST_F(router_timing, a_slow_call_whose_slot_was_emptied_is_recorded_as_question_mark) {
  slow_call_test::RecordedLog records;
  auto handler = ipc::router::make_invoke_handler_for<SlotCommands>(
      {.clock = &slot_clock, .persistence_log = &records.log()});
  ASSERT_TRUE(handler(call("empty_slot_and_stall"), std::make_shared<FakeReply>()));
  // The command cleared its own name before the 150 ms passed. The "?" shows that the name is
  // taken from the slot after the body has run, and that a record is still written without one.
  EXPECT_EQ(records.records(), std::vector<Record>{slow("main_thread", "command=? ms=150")});
}

}  // namespace
