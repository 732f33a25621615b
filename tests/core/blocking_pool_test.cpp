/*
 * Checks how coroutines hand blocking jobs to a thread pool: where the job runs, where the caller
 * resumes, and how a value, an exception, a cancellation or a timeout reaches it. Most tests drive
 * an io_context from the test thread, so the calling coroutine advances only while run, settle or
 * finish pumps it. Latches, not sleeps, order the test thread against the pool thread. The closing
 * tests use the process-wide pool, including its shutdown at exit.
 */
#include "core/blocking_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <latch>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/async_deadline.h"
#include "core/async_test_support.h"
#include "core/runtime.h"
#include "core/thread_name.h"

namespace {

namespace asio = boost::asio;
using core::async::BlockingPool;
using core::async::testing::finish;
using core::async::testing::run;
using core::async::testing::settle;
using core::async::testing::start;
using namespace std::chrono_literals;

// The thread ids are taken on either side of the co_await, so comparing them shows whether the
// coroutine changed threads; job_thread is the name seen from inside the job.
struct Hop {
  std::string job_thread;
  std::thread::id before;
  std::thread::id after;
};

asio::awaitable<Hop> hop(BlockingPool& pool) {
  Hop seen;
  seen.before = std::this_thread::get_id();
  Result<std::string> name = co_await pool.run([] { return core::thread_name::current(); });
  seen.after = std::this_thread::get_id();
  seen.job_thread = name.value_or("failed: " + name.error());
  co_return seen;
}

TEST(blocking_pool, job_runs_on_a_named_pool_thread_and_the_caller_resumes_at_home) {
  BlockingPool pool({.threads = 2, .thread_name_prefix = "test-blocking"});
  EXPECT_EQ(pool.thread_count(), 2u);
  asio::io_context home;  // run only by this thread
  // Since nothing else runs home, a coroutine resumed directly on a pool thread would show a
  // different id in seen.after.
  const Hop seen = run(home, hop(pool));
  EXPECT_TRUE(seen.job_thread == "test-blocking-0" || seen.job_thread == "test-blocking-1")
      << seen.job_thread;
  EXPECT_EQ(seen.before, std::this_thread::get_id());
  EXPECT_EQ(seen.after, std::this_thread::get_id());
}

// Reads the thread name after the await, so it tells where the coroutine resumed. A failed job
// adds a suffix, which keeps the text out of the caller's set of allowed names.
asio::awaitable<std::string> name_after_hop(BlockingPool& pool) {
  Result<int> ignored = co_await pool.run([] { return 1; });
  co_return core::thread_name::current() + (ignored.has_value() ? "" : " (job failed)");
}

TEST(blocking_pool, runtime_tasks_come_back_to_runtime_threads) {
  BlockingPool pool({.threads = 2});
  core::async::Runtime runtime({.threads = 2, .thread_name_prefix = "test-worker"});
  runtime.start();
  std::vector<core::async::JoinHandle<std::string>> handles;
  for (int i = 0; i < 8; ++i) handles.push_back(runtime.spawn(name_after_hop(pool)));
  const std::set<std::string> allowed = {"test-worker-0", "test-worker-1"};
  for (auto& handle : handles) {
    Result<std::string> name = handle.wait();
    ASSERT_TRUE(name.has_value()) << name.error();
    EXPECT_TRUE(allowed.contains(*name)) << *name;
  }
}

// A coroutine that takes the job and prefix by value, so they live in its frame and the callers'
// temporaries may be gone by the time it first runs. A job returning int and one returning
// Result<int> both come out as Result<int>.
template <class F>
asio::awaitable<core::async::TaskResult<std::invoke_result_t<F&>>> run_on(BlockingPool& pool, F fn,
                                                                          std::string prefix) {
  co_return co_await pool.run(std::move(fn), std::move(prefix));
}

TEST(blocking_pool, job_outcomes_at_the_boundary) {
  BlockingPool pool({.threads = 2});
  asio::io_context home;
  const std::string prefix = core::async::join_error_prefix("db_get_rows");
  EXPECT_EQ(run(home, run_on(
                          pool, [] { return 7; }, prefix)),
            Result<int>(7));
  // The prefix supplies "db_get_rows join error: " and the pool adds "task failed: " and the
  // exception's what() text.
  EXPECT_EQ(run(home, run_on(
                          pool, []() -> int { throw std::runtime_error("locked"); }, prefix)),
            Result<int>(error("db_get_rows join error: task failed: locked")));
  EXPECT_EQ(run(home, run_on(
                          pool, []() -> Result<int> { return error("no such table"); }, prefix)),
            Result<int>(error("no such table")))
      << "the job's own error is not prefixed";
  // The thrown int has no what() text, so a fixed phrase takes its place.
  EXPECT_EQ(run(home, run_on(
                          pool, []() -> Status { throw 3; }, prefix)),
            Status(error("db_get_rows join error: task failed: unknown exception")));
  bool ran = false;
  EXPECT_TRUE(run(home, run_on(
                            pool, [&ran] { ran = true; }, prefix))
                  .has_value());
  EXPECT_TRUE(ran);
}

TEST(blocking_pool, jobs_that_never_started_report_cancelled_when_the_pool_joins) {
  BlockingPool pool({.threads = 1});
  asio::io_context home;
  auto busy_started = std::make_shared<std::latch>(1);
  auto let_busy_finish = std::make_shared<std::latch>(1);
  const std::string prefix = core::async::join_error_prefix("save");
  auto busy = start(home.get_executor(), run_on(
                                             pool,
                                             [busy_started, let_busy_finish] {
                                               busy_started->count_down();
                                               let_busy_finish->wait();
                                               return 1;
                                             },
                                             prefix));
  auto queued = start(home.get_executor(), run_on(
                                               pool, [] { return 2; }, prefix));
  // start has only queued the two coroutines; this runs both up to their await, which hands the
  // jobs to the pool in order.
  settle(home);
  busy_started->wait();  // the only thread is busy, so the second job is still queued

  // Stopping must come before the latch is released, or the freed thread could pick up the queued
  // job. The release must come before join, which would otherwise wait forever for the busy job.
  pool.stop();
  let_busy_finish->count_down();
  pool.join();
  EXPECT_EQ(finish(home, busy), Result<int>(1)) << "a running job finishes";
  EXPECT_EQ(finish(home, queued), Result<int>(error("save join error: task was cancelled")));
  EXPECT_EQ(run(home, run_on(
                          pool, [] { return 3; }, prefix)),
            Result<int>(error("save join error: task was cancelled")))
      << "after join nothing runs";
}

TEST(blocking_pool, a_cancelled_caller_resumes_at_once_and_the_job_runs_on) {
  BlockingPool pool({.threads = 1});
  asio::io_context home;
  auto let_job_finish = std::make_shared<std::latch>(1);
  auto job_finished = std::make_shared<std::latch>(1);
  // The job cannot win against the 1 ms deadline, because its latch is released after the timeout
  // has been seen. It holds the latches through shared pointers since it outlives the await.
  auto timed = run(home, core::async::with_deadline(pool.run([let_job_finish, job_finished] {
                     let_job_finish->wait();
                     job_finished->count_down();
                     return 5;
                   }),
                                                    1ms));
  EXPECT_EQ(timed, (core::async::Timed<Result<int>>(std::unexpected(core::async::TimedOut{}))));
  let_job_finish->count_down();
  job_finished->wait();  // its late result is dropped without harm
  // The pool has one thread, so this answer shows that the thread outlived the dropped result and
  // takes new work.
  EXPECT_EQ(run(home, run_on(
                          pool, [] { return 6; }, "")),
            Result<int>(6));
}

TEST(blocking_pool, process_pool_runs_jobs_on_blocking_threads) {
  asio::io_context home;
  Result<std::string> name =
      run(home, core::async::run_blocking([] { return core::thread_name::current(); }));
  ASSERT_TRUE(name.has_value());
  EXPECT_TRUE(name->starts_with("blocking-")) << *name;
}

// Posts job after job to the process pool, whatever the last one gave, until the
// runtime it runs on ends it.
asio::awaitable<void> keep_posting(std::atomic<int>* answered) {
  for (;;) {
    const auto job = [] { return 1; };
    Result<int> done = co_await core::async::run_blocking(job);
    if (done.has_value()) answered->fetch_add(1);
  }
}

// At exit the process pool is stopped before the runtime made ahead of it, whose
// tasks run on until the runtime ends: their later jobs are cancelled, and the
// process exits cleanly.
TEST(blocking_pool, jobs_posted_after_the_process_pool_stopped_at_exit_are_cancelled) {
  // This style runs the test binary afresh for the child instead of carrying on in a fork, which
  // would lack the parent's other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto child = [] {
    // The creation order is the point here: the runtime first, then the pool, so that at exit the
    // pool goes first.
    core::async::Runtime& rt = core::async::runtime();
    core::async::blocking_pool();
    static std::atomic<int> answered{0};
    auto posting = rt.spawn(keep_posting(&answered));
    while (answered.load() < 3) std::this_thread::sleep_for(1ms);
    std::exit(0);
  };
  // A crash or abort during teardown would end the child with something other than code 0.
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
