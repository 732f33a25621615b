/*
 * Drives the main-thread watch against a fake event loop and clocks the tests control. Most cases
 * call tick() by hand: they advance the clock by 250 ms, choose whether the loop runs its posted
 * pings, and then compare the log or the number of posts. The remaining cases go through
 * watch_main_thread() and cover the thread around those ticks: its name, its sleep interval, its
 * end when a post is refused, and a failed start. The command slot outlives a single case, so the
 * fixture empties it afterwards.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/env.h"
#include "core/thread_name.h"
#include "db/user_db/connection.h"
#include "logging/detailed_log.h"
#include "record_reader.h"
#include "slow_call/slow_call.h"

namespace {

using namespace std::chrono_literals;
using slow_call_test::Record;
using slow_call_test::RecordedLog;
using slow_call_test::slow;

// Generous bound for waits on the watch thread that must not time out.
constexpr std::chrono::seconds must_finish_within{30};

// The desktop event loop as the watch sees it: posted tasks wait until the test
// lets the "main thread" run them.
class FakeMainLoop {
 public:
  // Refused posts count too, since the counter moves before the check for an ended loop. The
  // thread test relies on this to see the last, failed attempt.
  bool post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    ++posts_;
    if (ended_) return false;
    queue_.push_back(std::move(task));
    return true;
  }
  void run_pending() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex_);
      // The queue is taken under the lock but run after it is released. A task that posts again
      // would otherwise lock the same mutex twice; as it is, its new task waits for the next
      // run_pending().
      tasks.swap(queue_);
    }
    for (auto& task : tasks) task();
  }
  // Only later posts are refused; tasks already queued stay and can still be run.
  void end() {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  int posts() const {
    std::lock_guard lock(mutex_);
    return posts_;
  }
  // The returned function holds a bare pointer to this loop, so the loop must outlive whatever
  // posts through it.
  slow_call::PostToMain poster() {
    return [this](std::function<void()> task) { return post(std::move(task)); };
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> queue_;  // guarded by mutex_
  bool ended_ = false;                       // guarded by mutex_
  int posts_ = 0;                            // guarded by mutex_
};

class main_thread_watch : public ::testing::Test {
 protected:
  void SetUp() override { db::user_db::connection::remember_uid("user-a"); }
  // A name left in the slot would show up as the command in the next case's records.
  void TearDown() override { slow_call::set_on_main(std::nullopt); }
};

// Ticks a watch 250 ms apart. Before each tick the main thread runs what was
// posted to it, unless the tick falls in a stall, during which the main thread
// is busy (with `command` in the slow-call slot, when one is given).
struct Stall {
  int first_tick;  // the main thread does not run before ticks first..last
  int last_tick;
  std::optional<std::string> command;
};

struct Simulation {
  std::vector<Record> records;
  int posts = 0;
};

// Tick n happens at n × 250 ms on the manual clock. Within a step the order matters: time
// advances, the main thread either stalls or answers, and only then does the watch look. An answer
// given at a tick is therefore noticed at that same tick.
Simulation simulate(int ticks, const std::vector<Stall>& stalls) {
  RecordedLog log;
  core::clock::ManualClock clock;
  FakeMainLoop main_loop;
  slow_call::MainThreadWatch watch(
      {.post_to_main = main_loop.poster(), .clock = &clock, .persistence_log = &log.log()});
  for (int tick = 1; tick <= ticks; ++tick) {
    clock.advance(250ms);
    const Stall* stall = nullptr;
    for (const Stall& s : stalls) {
      // Both ends belong to the stall: {2, 5} holds back the main thread at 500, 750, 1000 and
      // 1250 ms, and it runs again at 1500 ms. If stalls overlap, the later one in the list sets
      // the command.
      if (tick >= s.first_tick && tick <= s.last_tick) stall = &s;
    }
    if (stall != nullptr) {
      slow_call::set_on_main(stall->command);
    } else {
      // The slot is emptied before the answer is noticed, so the command in a recovery record
      // cannot come from the slot at that time.
      slow_call::set_on_main(std::nullopt);
      main_loop.run_pending();
    }
    EXPECT_TRUE(watch.tick()) << "tick " << tick;
  }
  return {log.records(), main_loop.posts()};
}

TEST_F(main_thread_watch, records_a_stuck_main_thread_once_and_its_recovery) {
  struct Case {
    std::string name;
    int ticks;
    std::vector<Stall> stalls;
    std::vector<Record> records;
  };
  // Ping 1 is sent at the first tick (250 ms); a stall from tick 2 keeps it
  // unanswered, and the tick after the stall notices the answer.
  const Case cases[] = {
      {"a responsive main thread", 12, {}, {}},
      {"a stall shorter than a second", 12, {{2, 4, "open_dashboard"}}, {}},
      {"a stall that reaches one second",
       12,
       {{2, 5, "open_dashboard"}},
       {slow("main_thread_stuck", "command=open_dashboard ms=1000"),
        slow("main_thread_recovered", "command=open_dashboard ms=1250")}},
      {"a command that blocks for 3 s",
       20,
       {{2, 12, "toggle_dashboard"}},
       {slow("main_thread_stuck", "command=toggle_dashboard ms=1000"),
        slow("main_thread_recovered", "command=toggle_dashboard ms=3000")}},
      {"a block outside any command",
       20,
       {{2, 12, std::nullopt}},
       {slow("main_thread_stuck", "command=none ms=1000"),
        slow("main_thread_recovered", "command=none ms=3000")}},
      {"a long block is reported stuck only once",
       60,
       {{2, 40, "export_audio_diagnostics"}},
       {slow("main_thread_stuck", "command=export_audio_diagnostics ms=1000"),
        slow("main_thread_recovered", "command=export_audio_diagnostics ms=10000")}},
      {"two stalls",
       20,
       {{2, 6, "first"}, {10, 14, "second"}},
       {slow("main_thread_stuck", "command=first ms=1000"),
        slow("main_thread_recovered", "command=first ms=1500"),
        slow("main_thread_stuck", "command=second ms=1000"),
        slow("main_thread_recovered", "command=second ms=1500")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(simulate(c.ticks, c.stalls).records, c.records);
  }
}

TEST_F(main_thread_watch, never_posts_a_second_ping_while_one_is_outstanding) {
  struct Case {
    std::string name;
    int ticks;
    std::vector<Stall> stalls;
    int posts;
  };
  // A stall leaves the ping of the tick before it outstanding, and the tick that notices the
  // answer already sends the next. So {2, 9} over ten ticks posts at ticks 1 and 10, and {2, 5}
  // posts at tick 1 and at ticks 6 to 10, six in total.
  const Case cases[] = {
      {"one ping per tick while answered", 10, {}, 10},
      {"no ping during a stall", 10, {{2, 9, "x"}}, 2},
      {"pings resume after a stall", 10, {{2, 5, "x"}}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(simulate(c.ticks, c.stalls).posts, c.posts);
  }
}

TEST_F(main_thread_watch, the_recovery_names_the_command_that_was_recorded_stuck) {
  RecordedLog log;
  core::clock::ManualClock clock;
  FakeMainLoop main_loop;
  slow_call::MainThreadWatch watch(
      {.post_to_main = main_loop.poster(), .clock = &clock, .persistence_log = &log.log()});
  clock.advance(250ms);
  ASSERT_TRUE(watch.tick());  // ping 1
  slow_call::set_on_main("first_command");
  // Four ticks bring the clock to 1250 ms, when the ping of 250 ms is 1000 ms old and is recorded
  // as stuck under the first command.
  for (int i = 0; i < 4; ++i) {
    clock.advance(250ms);
    ASSERT_TRUE(watch.tick());
  }
  // The same ping is still unanswered, so the new command gets no record of its own. The answer is
  // noticed at 1750 ms, which is 1500 ms after the ping.
  slow_call::set_on_main("second_command");  // the first ended, another started
  clock.advance(250ms);
  ASSERT_TRUE(watch.tick());
  slow_call::set_on_main(std::nullopt);
  main_loop.run_pending();
  clock.advance(250ms);
  ASSERT_TRUE(watch.tick());
  EXPECT_EQ(log.records(),
            (std::vector<Record>{slow("main_thread_stuck", "command=first_command ms=1000"),
                                 slow("main_thread_recovered", "command=first_command ms=1500")}));
}

TEST_F(main_thread_watch, ends_when_the_event_loop_has_ended) {
  RecordedLog log;
  core::clock::ManualClock clock;
  FakeMainLoop main_loop;
  slow_call::MainThreadWatch watch(
      {.post_to_main = main_loop.poster(), .clock = &clock, .persistence_log = &log.log()});
  clock.advance(250ms);
  EXPECT_TRUE(watch.tick());
  // Ping 1 is answered first. With it outstanding, the next tick would post nothing and so could
  // not learn that the loop has ended.
  main_loop.run_pending();
  main_loop.end();
  clock.advance(250ms);
  EXPECT_FALSE(watch.tick());
  EXPECT_EQ(log.records(), std::vector<Record>{});
}

// A clock whose sleep_for() waits until the test allows one tick, then advances
// time by the requested duration.
class TickClock final : public core::clock::Clock {
 public:
  core::clock::WallTime wall_now() const override { return time_.wall_now(); }
  core::clock::MonoTime monotonic_now() const override { return time_.monotonic_now(); }
  // Lets the test step the watch thread. The sleep is noted before the wait for a permit, so once
  // sleep n has begun, the work between sleeps n-1 and n is finished and can be checked without a
  // race. The method is const in the interface, which is why the members it changes are mutable.
  void sleep_for(std::chrono::nanoseconds duration) const override {
    {
      std::lock_guard lock(mutex_);
      sleeps_.push_back(duration);
    }
    slept_.notify_all();
    (void)permits_.try_acquire_for(must_finish_within);
    // Time moves only after the permit, or after the 30 s bound if none comes, so a sleeper is not
    // held for good when a test stops early.
    time_.advance(duration);
  }
  void allow_tick() { permits_.release(); }
  // Waits until the sleeper has begun its n-th sleep.
  bool wait_for_sleep(std::size_t n) const {
    std::unique_lock lock(mutex_);
    // The predicate compares with >=, so a sleep that began before this call is counted and a
    // missed notification does no harm.
    return slept_.wait_for(lock, must_finish_within, [&] { return sleeps_.size() >= n; });
  }
  std::vector<std::chrono::nanoseconds> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  mutable core::clock::ManualClock time_;
  // Permits are counted, so allow_tick() may come before the thread reaches its sleep and is not
  // lost.
  mutable std::counting_semaphore<> permits_{0};
  mutable std::mutex mutex_;
  mutable std::condition_variable slept_;
  mutable std::vector<std::chrono::nanoseconds> sleeps_;  // guarded by mutex_
};

TEST_F(main_thread_watch, thread_pings_every_250_ms_and_stops_when_a_post_fails) {
  RecordedLog log;
  TickClock clock;
  FakeMainLoop main_loop;
  std::thread watch_thread;
  std::string spawned_name;
  // Shared between the test and the thread, so the promise lives until set_value() has returned on
  // the thread, whichever side lets go first.
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> done = finished->get_future();
  slow_call::watch_main_thread(
      {.post_to_main = main_loop.poster(),
       .clock = &clock,
       .persistence_log = &log.log(),
       .spawn = [&](std::string name, std::function<void()> body) -> Status {
         spawned_name = name;
         // The wrapper signals after the body returns, which lets the test wait with a time limit
         // before it joins; join() alone has none.
         watch_thread = std::thread([body = std::move(body), finished] {
           body();
           finished->set_value();
         });
         return {};
       }});
  // This is read straight after the call, so spawn has to run inside watch_main_thread(), not
  // later.
  EXPECT_EQ(spawned_name, "main-thread-watch");

  clock.allow_tick();  // 250 ms: ping 1
  // The second sleep begins only after the tick that followed the first, so the post count is
  // settled here.
  ASSERT_TRUE(clock.wait_for_sleep(2));
  EXPECT_EQ(main_loop.posts(), 1);
  clock.allow_tick();  // 500 ms: still unanswered, nothing posted
  ASSERT_TRUE(clock.wait_for_sleep(3));
  EXPECT_EQ(main_loop.posts(), 1);
  main_loop.run_pending();  // the main thread answers ping 1...
  main_loop.end();          // ...and its loop ends
  clock.allow_tick();       // 750 ms: answered; the next post fails and the watch ends
  ASSERT_EQ(done.wait_for(must_finish_within), std::future_status::ready);
  watch_thread.join();
  // Ping 1 and the refused post; the 500 ms tick added none.
  EXPECT_EQ(main_loop.posts(), 2);
  // Three sleeps and no fourth: the thread left right after the refused post instead of waiting
  // another interval.
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::nanoseconds>{250ms, 250ms, 250ms}));
}

TEST_F(main_thread_watch, default_thread_carries_its_full_name) {
  RecordedLog log;
  core::clock::ManualClock clock;
  struct Seen {
    std::promise<std::string> thread_name;
    std::promise<std::chrono::nanoseconds> first_ping_after;
  };
  // The watch's callback shares ownership, so the promises stay valid even if the test returns
  // while the thread is still inside the callback.
  auto seen = std::make_shared<Seen>();
  std::future<std::string> name = seen->thread_name.get_future();
  std::future<std::chrono::nanoseconds> after = seen->first_ping_after.get_future();
  const core::clock::MonoTime start = clock.monotonic_now();
  slow_call::watch_main_thread({.post_to_main =
                                    [seen, &clock, start](std::function<void()>) {
                                      // A promise can be set only once, so this callback must run
                                      // once; returning false ends the watch after its first ping.
                                      // The name is set last because the test waits for it alone:
                                      // once it is there, the elapsed time is there too.
                                      seen->first_ping_after.set_value(clock.monotonic_now() -
                                                                       start);
                                      seen->thread_name.set_value(core::thread_name::current());
                                      return false;  // the loop has ended: the thread leaves
                                    },
                                .clock = &clock,
                                .persistence_log = &log.log()});
  ASSERT_EQ(name.wait_for(must_finish_within), std::future_status::ready);
  EXPECT_EQ(name.get(), "main-thread-watch");
  // The first ping comes one interval after the start, not at once.
  EXPECT_EQ(after.get(), 250ms);
}

TEST_F(main_thread_watch, a_failed_start_is_told_in_the_detailed_log_when_it_is_on) {
  struct Case {
    std::optional<std::string> brisvale_log;
    std::string told;
  };
  // The message is expected only with the variable set; unset, nothing at all may reach the sink.
  const Case cases[] = {
      {"1", "[SlowCall] main-thread watcher did not start: Resource temporarily unavailable"},
      {std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.brisvale_log.value_or("(unset)"));
    core::env::FakeEnv env;
    if (c.brisvale_log) env.set("BRISVALE_LOG", *c.brisvale_log);
    core::clock::ManualClock clock;
    std::string stderr_text;
    logging::DetailedLog detailed(
        {.env = &env,
         .clock = &clock,
         .log_folder = std::nullopt,
         .error_sink = [&](std::string_view bytes) { stderr_text.append(bytes); }});
    FakeMainLoop main_loop;
    slow_call::watch_main_thread({.post_to_main = main_loop.poster(),
                                  .clock = &clock,
                                  .spawn = [](std::string, std::function<void()>) -> Status {
                                    // The body is dropped without being run, so no ping can be
                                    // posted, as the last check confirms.
                                    return error("Resource temporarily unavailable");
                                  },
                                  .detailed_log = &detailed});
    if (c.told.empty()) {
      EXPECT_EQ(stderr_text, "");
    } else {
      // The line starts with a prefix of its own that ends in "] ". Only the first match is cut,
      // since the message itself holds another one after "[SlowCall".
      const std::size_t message = stderr_text.find("] ");
      ASSERT_NE(message, std::string::npos) << stderr_text;
      EXPECT_EQ(stderr_text.substr(message + 2), c.told + "\n");
    }
    EXPECT_EQ(main_loop.posts(), 0);
  }
}

}  // namespace
