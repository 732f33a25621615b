#include "core/blocking_pool.h"

#include <fmt/format.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cassert>
#include <cstdio>
#include <cstdlib>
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
  const std::size_t cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(2 * cores, 4, 16);
}

}  // namespace

struct BlockingPool::Impl {
  explicit Impl(std::size_t count) : thread_count(count) {}

  const std::size_t thread_count;
  std::mutex join_mutex;  // serialises join() calls
  std::mutex mutex;
  // The pool starts no threads of its own: ours attach to it, so they carry
  // our names. Released by join().
  std::unique_ptr<asio::thread_pool> pool;  // guarded by mutex
  bool stopped = false;                     // guarded by mutex
  std::vector<std::thread> threads;         // guarded by mutex
  std::vector<std::thread::id> thread_ids;  // guarded by mutex
};

BlockingPool::BlockingPool(BlockingPoolOptions options)
    : impl_(std::make_unique<Impl>(thread_count_for(options.threads))) {
  impl_->pool = std::make_unique<asio::thread_pool>(0);
  asio::thread_pool* const pool = impl_->pool.get();
  std::lock_guard lock(impl_->mutex);
  for (std::size_t i = 0; i < impl_->thread_count; ++i) {
    impl_->threads.push_back(thread_name::spawn(
        fmt::format("{}-{}", options.thread_name_prefix, i),
        [pool] { detail::serve_reporting_failures("blocking pool", [pool] { pool->attach(); }); }));
    impl_->thread_ids.push_back(impl_->threads.back().get_id());
  }
}

BlockingPool::~BlockingPool() {
  stop();
  join();
}

void BlockingPool::stop() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->stopped) return;
  impl_->stopped = true;
  impl_->pool->stop();
}

void BlockingPool::join() {
  std::lock_guard join_lock(impl_->join_mutex);
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->pool == nullptr) return;
    assert(std::ranges::find(impl_->thread_ids, std::this_thread::get_id()) ==
               impl_->thread_ids.end() &&
           "BlockingPool::join() called on one of its own threads");
    if (!impl_->stopped) {
      impl_->stopped = true;
      impl_->pool->stop();
    }
    threads.swap(impl_->threads);
  }
  for (std::thread& thread : threads) thread.join();
  std::unique_ptr<asio::thread_pool> pool;
  {
    std::lock_guard lock(impl_->mutex);
    pool = std::move(impl_->pool);
  }
  // Destroying the pool drops the jobs that never started; each wakes its
  // caller with "task was cancelled". No lock of ours is held.
  pool.reset();
}

std::size_t BlockingPool::thread_count() const { return impl_->thread_count; }

void BlockingPool::submit(std::move_only_function<void()> job) {
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->stopped) {
      asio::post(*impl_->pool, std::move(job));
      return;
    }
  }
  // Stopped: the job is dropped here, outside the lock, and reports
  // "task was cancelled".
}

BlockingPool& blocking_pool() {
  // Stopped and joined at exit where a static's destructor would run, but never
  // destroyed: the runtime is usually made first and so torn down after the
  // pool, and until then its threads may still post jobs. Those find a stopped
  // pool and are cancelled instead of reaching a destroyed one.
  static BlockingPool* const instance = [] {
    auto* pool = new BlockingPool;
    std::atexit(+[] {
      blocking_pool().stop();
      blocking_pool().join();
    });
    return pool;
  }();
  return *instance;
}

}  // namespace core::async
