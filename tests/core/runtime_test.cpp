/*
 * Drives the coroutine runtime through its life: spawning before and after start, collecting
 * results, stopping with tasks still suspended, and spawning after join. Small coroutines that
 * return, throw or wait forever stand for the ways a task can end, and the tests compare the texts
 * their handles report. Tasks that wait share a pointer with the test, whose use count tells
 * whether their frames were destroyed. A oneshot channel tells the test when such a task is really
 * running.
 */
#include "core/runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/async_failure.h"
#include "core/async_oneshot.h"
#include "core/async_test_support.h"
#include "core/thread_name.h"

namespace {

namespace asio = boost::asio;
using core::async::JoinHandle;
using core::async::Runtime;

TEST(runtime, thread_count_follows_options_or_the_core_count) {
  const std::size_t cores = std::thread::hardware_concurrency();
  struct Case {
    std::size_t requested;
    std::size_t expected;
  };
  // Zero asks for the core count held between 2 and 4: one core gives 2 threads, sixteen give 4,
  // and an unknown count, reported as 0, gives 2. An explicit 1 is not raised to that minimum.
  const Case cases[] = {
      {0, std::clamp<std::size_t>(cores, 2, 4)},
      {1, 1},
      {3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    Runtime runtime({.threads = c.requested});
    EXPECT_EQ(runtime.thread_count(), c.expected);
  }
}

asio::awaitable<std::string> current_thread_name() { co_return core::thread_name::current(); }

TEST(runtime, tasks_run_on_the_named_runtime_threads) {
  Runtime runtime({.threads = 2, .thread_name_prefix = "test-worker"});
  runtime.start();
  std::vector<JoinHandle<std::string>> handles;
  for (int i = 0; i < 16; ++i) handles.push_back(runtime.spawn(current_thread_name()));
  // Names are the prefix plus the thread's index. At 13 characters they fit the 15 that Linux
  // keeps for a thread name. Which of the two threads runs a task is left open.
  const std::set<std::string> allowed = {"test-worker-0", "test-worker-1"};
  for (auto& handle : handles) {
    Result<std::string> name = handle.wait();
    ASSERT_TRUE(name.has_value()) << name.error();
    EXPECT_TRUE(allowed.contains(*name)) << *name;
  }
}

asio::awaitable<int> answer() { co_return 42; }
asio::awaitable<void> nothing() { co_return; }
// The unreachable `co_return` is what makes this a coroutine. Without it the exception would leave
// the call itself, before there was a task to spawn.
asio::awaitable<int> throws_std() {
  throw std::runtime_error("boom");
  co_return 0;
}
asio::awaitable<int> throws_other() {
  throw 7;
  co_return 0;
}
// Ends like a cancelled operation in Asio, which is reported as a cancelled task and not as a
// failed one.
asio::awaitable<int> throws_aborted() {
  throw boost::system::system_error(asio::error::operation_aborted);
  co_return 0;
}
asio::awaitable<Result<int>> refuses() { co_return error("Conversation not found"); }
asio::awaitable<Result<int>> result_throws() {
  throw std::runtime_error("disk full");
  co_return 0;
}

// How a task's end reads at the boundary, through each way of collecting it.
struct FailureCase {
  const char* name;
  // A function and not a ready task, because an awaitable can be consumed only once and each case
  // is run three times.
  asio::awaitable<Result<int>> (*task)();
  Result<int> expected;
};

// Lifts a task with a plain int to the Result type, so that it fits the same table as tasks that
// return errors themselves.
asio::awaitable<Result<int>> as_result(asio::awaitable<int> (*task)()) {
  co_return co_await task();  // exceptions pass through untouched
}

// Only failures by exception get the "db_x join error: " prefix. An error the task returns, such
// as "Conversation not found", comes through word for word.
std::vector<FailureCase> failure_cases() {
  return {
      {"value", [] { return as_result(answer); }, 42},
      {"std::exception", [] { return as_result(throws_std); },
       error("db_x join error: task failed: boom")},
      {"other exception", [] { return as_result(throws_other); },
       error("db_x join error: task failed: unknown exception")},
      {"operation_aborted", [] { return as_result(throws_aborted); },
       error("db_x join error: task was cancelled")},
      {"own error kept", refuses, error("Conversation not found")},
      {"Result task throws", result_throws, error("db_x join error: task failed: disk full")},
  };
}

TEST(runtime, failures_become_join_error_texts_at_the_boundary) {
  Runtime runtime({.threads = 2});
  runtime.start();
  // Separate from the runtime's threads, so the awaited join has to bring the result back to
  // another executor.
  asio::io_context caller;
  for (const FailureCase& c : failure_cases()) {
    SCOPED_TRACE(c.name);
    // Blocking wait from a foreign thread.
    EXPECT_EQ(runtime.spawn(c.task()).wait(core::async::join_error_prefix("db_x")), c.expected);
    // Awaited join from another executor.
    EXPECT_EQ(core::async::testing::run(
                  caller, runtime.spawn(c.task()).join(core::async::join_error_prefix("db_x"))),
              c.expected);
    // Inline, without spawning.
    EXPECT_EQ(core::async::testing::run(caller, core::async::join_guarded("db_x", c.task())),
              c.expected);
  }
}

TEST(runtime, void_tasks_end_in_status) {
  Runtime runtime({.threads = 2});
  runtime.start();
  EXPECT_TRUE(runtime.spawn(nothing()).wait().has_value());
  asio::io_context caller;
  EXPECT_TRUE(core::async::testing::run(caller, core::async::guarded(nothing())).has_value());
}

// Tells the test it has started, then waits for a value that never comes. Its
// frame holds `alive` until it is destroyed.
asio::awaitable<int> start_then_wait(core::async::OneshotSender<bool> started,
                                     std::shared_ptr<int> alive) {
  // Sent before the first suspension, so a test that has received it knows the body is running and
  // not merely queued.
  started.send(true);
  // The sender stays in this frame. Were it dropped, the receiver would wake with no value and the
  // task would finish on its own.
  auto [never_sent, receiver] = core::async::make_oneshot<int>();
  std::optional<int> value = co_await receiver.receive();
  co_return value.value_or(-1) + *alive;
}

TEST(runtime, join_destroys_unfinished_tasks_and_their_handles_report_cancelled) {
  Runtime runtime({.threads = 2});
  runtime.start();
  auto alive = std::make_shared<int>(0);
  std::vector<JoinHandle<int>> handles;
  for (int i = 0; i < 3; ++i) {
    auto [started, started_receiver] = core::async::make_oneshot<bool>();
    handles.push_back(runtime.spawn(start_then_wait(std::move(started), alive)));
    ASSERT_EQ(started_receiver.wait(), true);  // suspended, not just queued
  }
  runtime.stop();
  runtime.join();
  // With three suspended tasks the count was 4, one for the test and one per frame, so 1 means
  // that no frame is left.
  EXPECT_EQ(alive.use_count(), 1) << "every suspended frame was destroyed";
  for (auto& handle : handles)
    EXPECT_EQ(handle.wait("db_x join error: "),
              Result<int>(error("db_x join error: task was cancelled")));

  // A spawn after join still returns a usable handle, already ended as cancelled, so waiting on it
  // does not hang.
  auto after = runtime.spawn(answer());
  EXPECT_EQ(after.wait(), Result<int>(error("task was cancelled")));
  runtime.stop();  // every call after join is harmless
  runtime.join();
}

TEST(runtime, work_spawned_before_start_waits_for_it_or_is_dropped_by_join) {
  {
    Runtime runtime({.threads = 2});
    auto handle = runtime.spawn(answer());
    runtime.start();
    EXPECT_EQ(handle.wait(), Result<int>(42));
  }
  {
    Runtime runtime({.threads = 2});
    auto alive = std::make_shared<int>(0);
    auto [started, started_receiver] = core::async::make_oneshot<bool>();
    auto handle = runtime.spawn(start_then_wait(std::move(started), alive));
    runtime.join();  // never started
    // Dropping the queued task destroys the sender it holds, which wakes this wait with no value
    // instead of leaving it blocked.
    EXPECT_EQ(started_receiver.wait(), std::nullopt) << "the task never ran";
    EXPECT_EQ(alive.use_count(), 1);
    EXPECT_EQ(handle.wait(), Result<int>(error("task was cancelled")));
    runtime.start();  // too late: does nothing
  }
}

TEST(runtime, destructor_stops_and_joins_with_tasks_still_waiting) {
  auto alive = std::make_shared<int>(0);
  // Declared outside the block so that it outlives the runtime: a handle must still give its
  // answer once the runtime is gone.
  std::optional<JoinHandle<int>> handle;
  {
    Runtime runtime({.threads = 2});
    runtime.start();
    auto [started, started_receiver] = core::async::make_oneshot<bool>();
    handle.emplace(runtime.spawn(start_then_wait(std::move(started), alive)));
    ASSERT_EQ(started_receiver.wait(), true);
  }
  EXPECT_EQ(alive.use_count(), 1);
  EXPECT_EQ(handle->wait(), Result<int>(error("task was cancelled")));
}

TEST(runtime, process_runtime_is_one_started_instance) {
  // Shared by the whole process, so it is left running: after a stop and join, later spawns would
  // end as cancelled.
  Runtime& first = core::async::runtime();
  EXPECT_EQ(&first, &core::async::runtime());
  Result<std::string> name = first.spawn(current_thread_name()).wait();
  ASSERT_TRUE(name.has_value());
  EXPECT_TRUE(name->starts_with("async-worker-")) << *name;
}

}  // namespace
