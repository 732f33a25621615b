/*
 * Runs coroutines on one io_context served by a small pool of named threads. The phase only moves
 * forward: start() creates the threads, stop() tells them to finish, and join() waits for them and
 * then destroys the context. Executors refer to that context, so they must not be used after
 * join(). Where both locks are needed, `join_mutex` is taken before `mutex`.
 */
#include "core/runtime.h"

#include <fmt/format.h>

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <cassert>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "core/detail/async_spawn.h"
#include "core/thread_name.h"

namespace core::async {

namespace asio = boost::asio;

namespace {

std::size_t thread_count_for(std::size_t requested) {
  if (requested > 0) return requested;
  // hardware_concurrency() may return 0 when the count is unknown, which becomes 2 threads; 16
  // cores give 4. An explicit request is not clamped.
  const std::size_t cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores, 2, 4);
}

}  // namespace

struct Runtime::Impl {
  enum class Phase { created, running, stopped, joined };

  // Members are initialised in the order they are declared, and each of these needs the one before
  // it, so the declarations must keep that order.
  explicit Impl(RuntimeOptions opts)
      : options(std::move(opts)),
        thread_count(thread_count_for(options.threads)),
        context(std::make_unique<asio::io_context>(static_cast<int>(thread_count))),
        work(asio::make_work_guard(*context)) {}

  // The caller holds `mutex`. After join() the context is gone, so the phase test also keeps this
  // from touching a null pointer.
  void stop_locked() {
    if (phase == Phase::created || phase == Phase::running) {
      work.reset();
      context->stop();
      phase = Phase::stopped;
    }
  }

  const RuntimeOptions options;
  const std::size_t thread_count;
  std::mutex join_mutex;  // serialises join() calls
  mutable std::mutex mutex;
  Phase phase = Phase::created;               // guarded by mutex
  std::unique_ptr<asio::io_context> context;  // guarded by mutex; released by join()
  // Keeps run() from returning while there is nothing to do, which would end the threads early.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>>
      work;                                 // guarded by mutex
  std::vector<std::thread> threads;         // guarded by mutex
  std::vector<std::thread::id> thread_ids;  // guarded by mutex
};

Runtime::Runtime(RuntimeOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Runtime::~Runtime() {
  stop();
  join();
}

void Runtime::start() {
  std::lock_guard lock(impl_->mutex);
  // A second call does nothing, and a runtime that was stopped cannot be started again.
  if (impl_->phase != Impl::Phase::created) return;
  impl_->phase = Impl::Phase::running;
  // The threads use this plain pointer without the lock; it stays valid because join() waits for
  // them before it destroys the context.
  asio::io_context* const context = impl_->context.get();
  for (std::size_t i = 0; i < impl_->thread_count; ++i) {
    impl_->threads.push_back(
        thread_name::spawn(fmt::format("{}-{}", impl_->options.thread_name_prefix, i), [context] {
          detail::serve_reporting_failures("async runtime", [context] { context->run(); });
        }));
    impl_->thread_ids.push_back(impl_->threads.back().get_id());
  }
}

void Runtime::stop() {
  std::lock_guard lock(impl_->mutex);
  impl_->stop_locked();
}

void Runtime::join() {
  // A second caller waits here until the first has finished, then finds the phase joined and
  // returns.
  std::lock_guard join_lock(impl_->join_mutex);
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->phase == Impl::Phase::joined) return;
    assert(std::ranges::find(impl_->thread_ids, std::this_thread::get_id()) ==
               impl_->thread_ids.end() &&
           "Runtime::join() called on one of its own threads");
    impl_->stop_locked();
    // The threads are taken out so that they can be joined without `mutex`. A task still running
    // may call executor() or spawn_detached(), and would wait for that lock while join() waited
    // for the task.
    threads.swap(impl_->threads);
  }
  for (std::thread& thread : threads) thread.join();
  std::unique_ptr<asio::io_context> context;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->phase = Impl::Phase::joined;
    impl_->work.reset();
    // Leaves a null context behind, which is how spawn_detached() knows that the runtime is gone.
    context = std::move(impl_->context);
  }
  // Destroying the context destroys the work that never ran and the frames of
  // suspended coroutines; their destructors may spawn() or wake other tasks,
  // so no lock of ours is held.
  context.reset();
}

std::size_t Runtime::thread_count() const { return impl_->thread_count; }

asio::any_io_executor Runtime::executor() const {
  std::lock_guard lock(impl_->mutex);
  assert(impl_->context != nullptr && "Runtime::executor() after join()");
  return impl_->context->get_executor();
}

asio::any_io_executor Runtime::make_strand() const {
  std::lock_guard lock(impl_->mutex);
  assert(impl_->context != nullptr && "Runtime::make_strand() after join()");
  return asio::make_strand(*impl_->context);
}

// Each task gets a strand of its own, so its steps do not overlap although several threads serve
// the context. A task spawned before start() waits in the queue; one spawned between stop() and
// join() is destroyed with the context.
void Runtime::spawn_detached(asio::awaitable<void> task) {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->context != nullptr) {
      // The start is posted, so no task code runs under this lock.
      detail::spawn_detached(asio::make_strand(*impl_->context), std::move(task));
      return;
    }
  }
  // Joined: `task` is destroyed unstarted when this function returns, outside
  // the lock.
}

// Created and started on first use. Its destructor runs at process exit and waits there for
// handlers still running.
Runtime& runtime() {
  static Runtime instance;
  static std::once_flag started;
  std::call_once(started, [] { instance.start(); });
  return instance;
}

}  // namespace core::async
