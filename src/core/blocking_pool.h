// The blocking-worker pool: an Asio thread_pool of named threads
// ("blocking-0", "blocking-1", ...) that runs the work a coroutine must not do
// on a runtime thread: every database statement, file operation and model
// inference of a command.
//
//   auto select = [db, query] { return db->select(query); };  // runs on a blocking thread
//   Result<Rows> rows = co_await core::async::run_blocking(
//       std::move(select), core::async::join_error_prefix("db_get_rows"));
//   // resumed on this coroutine's own executor
// (`select` is named, not written inline: see the compiler hazard in
// core/runtime.h.)
//
// run() posts fn to the pool as soon as it is called (before the returned
// awaitable is awaited), suspends the awaiting coroutine without blocking
// its thread, and resumes it on its own executor (its strand, when it has one)
// with fn's result: its value, its own Result unchanged, or
// error(failure_prefix + cause) when fn threw or never ran because the pool
// shut down (causes as in core/async_failure.h).
//
// Cancellation: when the awaiting coroutine is cancelled (a deadline, a
// cancellation token raced against it), run() throws operation_aborted at once
// while fn runs on to its end; its late result is dropped. Hazard: fn must
// therefore own everything it uses (capture by value or shared_ptr), never
// refer to the awaiting coroutine's locals. The same holds when the caller's
// runtime shuts down while fn runs.
//
// Order: jobs start in the order they were posted, up to the number of
// threads at a time; they finish in any order. Hazard: a job that waits for
// another job of the same pool can deadlock it once every thread waits.
//
// Lifetime: threads start in the constructor. stop() lets each thread finish
// its current job and leave; join() waits for the threads, then drops the jobs
// that never started (their callers get "task was cancelled"); the destructor
// does both. Never call join() from a pool thread. Jobs posted after stop()
// are dropped the same way.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/async_failure.h"
#include "core/detail/async_parked.h"

namespace core::async {

struct BlockingPoolOptions {
  // 0: twice the number of cores, at least 4 and at most 16. Blocking jobs
  // spend much of their time waiting on disks and sockets, and spare threads
  // keep short statements from queueing behind a long file or model job.
  std::size_t threads = 0;
  // Threads are named "<prefix>-<index>".
  std::string thread_name_prefix = "blocking";
};

namespace detail {

template <class R>
struct BlockingOp final : ParkedOp {
  // Written by the job before its wake(); read by the caller after it resumed.
  std::optional<Outcome<R>> outcome;
};

// The job posted to the pool. Run, it stores fn's outcome and wakes the
// caller; destroyed unrun (the pool shut down), it reports "task was
// cancelled".
template <class R, class F>
class BlockingJob {
 public:
  BlockingJob(std::shared_ptr<BlockingOp<R>> op, F fn) : op_(std::move(op)), fn_(std::move(fn)) {}
  BlockingJob(BlockingJob&& other) noexcept
      : op_(std::exchange(other.op_, nullptr)), fn_(std::move(other.fn_)) {}
  BlockingJob& operator=(BlockingJob&&) = delete;
  ~BlockingJob() {
    if (op_ != nullptr) deliver(std::unexpected(std::string(task_cancelled_text)));
  }

  void operator()() { deliver(invoke_to_outcome(fn_)); }

 private:
  void deliver(Outcome<R>&& outcome) {
    const std::shared_ptr<BlockingOp<R>> op = std::exchange(op_, nullptr);
    op->outcome.emplace(std::move(outcome));
    op->wake();
  }

  std::shared_ptr<BlockingOp<R>> op_;
  F fn_;
};

}  // namespace detail

class BlockingPool {
 public:
  explicit BlockingPool(BlockingPoolOptions options = {});
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  void stop();
  void join();

  std::size_t thread_count() const;

  // Runs fn() on a pool thread (see the header comment). The pool must outlive
  // the call to run(); the awaitable itself may outlive the pool.
  template <class F>
  boost::asio::awaitable<TaskResult<std::invoke_result_t<F&>>> run(
      F fn, std::string failure_prefix = {}) {
    using R = std::invoke_result_t<F&>;
    auto op = std::make_shared<detail::BlockingOp<R>>();
    submit(detail::BlockingJob<R, F>(op, std::move(fn)));
    return finish_run<R>(std::move(op), std::move(failure_prefix));
  }

 private:
  struct Impl;
  void submit(std::move_only_function<void()> job);

  template <class R>
  static boost::asio::awaitable<TaskResult<R>> finish_run(std::shared_ptr<detail::BlockingOp<R>> op,
                                                          std::string failure_prefix) {
    try {
      co_await detail::park(op);
    } catch (...) {
      if (!op->withdraw()) throw;
    }
    co_return detail::to_task_result(std::move(*op->outcome), failure_prefix);
  }

  std::unique_ptr<Impl> impl_;
};

// The process-wide pool, created with default options on first use; stopped
// and joined at process exit unless the application does so first, and kept
// after that, so a job posted later is cancelled.
BlockingPool& blocking_pool();

// blocking_pool().run(fn, failure_prefix).
template <class F>
boost::asio::awaitable<TaskResult<std::invoke_result_t<F&>>> run_blocking(
    F fn, std::string failure_prefix = {}) {
  return blocking_pool().run(std::move(fn), std::move(failure_prefix));
}

}  // namespace core::async
