/*
 * Checks a coroutine mutex that hands the lock to waiters in arrival order and ties ownership to a
 * Guard. Most tests take the lock with try_lock(), queue coroutines behind it, and then call
 * unlock() to start the hand-over. Those coroutines write their id into a vector, so its contents
 * show who got the lock and in what order. Other tests cover waiters that are cancelled or
 * destroyed with their io_context, contention on several threads, and moves of the guard. A
 * closing try_lock() commonly serves as proof that the lock is free again.
 */
#include "core/async_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/async_test_support.h"
#include "core/runtime.h"

namespace {

namespace asio = boost::asio;
using core::async::Mutex;
using core::async::testing::finish;
using core::async::testing::settle;
using core::async::testing::start;
using core::async::testing::yield;

// Takes the lock, records `id`, and keeps the lock across one suspension so
// that later arrivals really contend.
asio::awaitable<void> take_and_record(Mutex& mutex, std::vector<int>& order,
                                      std::mutex& order_mutex, int id) {
  // The guard lives in the coroutine frame and releases the lock when the coroutine ends, or when
  // its frame is destroyed early.
  Mutex::Guard guard = co_await mutex.lock();
  {
    // A separate std::mutex protects the vector, so recording does not rely on the lock under
    // test. The inner block ends before the yield, because a std::mutex must not be held across a
    // suspension that may resume elsewhere.
    std::lock_guard lock(order_mutex);
    order.push_back(id);
  }
  co_await yield();
}

// Ids 0 to 5 queue while the test holds the lock, and 99 arrives after the unlock but before any
// of them has run. The result must be 0, 1, 2, 3, 4, 5, 99.
TEST(async_mutex, waiters_acquire_in_arrival_order_and_late_comers_queue_behind) {
  asio::io_context context;
  Mutex mutex;
  std::vector<int> order;
  std::mutex order_mutex;
  std::optional<Mutex::Guard> held = mutex.try_lock();
  ASSERT_TRUE(held.has_value());

  std::vector<std::shared_ptr<core::async::testing::Ended<void>>> tasks;
  for (int id = 0; id < 6; ++id) {
    tasks.push_back(start(context.get_executor(), take_and_record(mutex, order, order_mutex, id)));
    settle(context);  // this waiter has queued before the next one starts
  }
  EXPECT_TRUE(order.empty());

  held->unlock();
  // Handed straight to the oldest waiter: neither try_lock() nor a new lock()
  // can overtake it, even before it has resumed.
  EXPECT_FALSE(mutex.try_lock().has_value());
  tasks.push_back(start(context.get_executor(), take_and_record(mutex, order, order_mutex, 99)));

  for (const auto& task : tasks) finish(context, task);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 99}));
  EXPECT_TRUE(mutex.try_lock().has_value());
}

TEST(async_mutex, hand_over_crosses_threads_in_arrival_order) {
  // Each waiter lives on its own io_context and thread; they queue in a known
  // order, and each resumes on its own thread when its turn comes.
  constexpr int waiters = 4;
  Mutex mutex;
  std::vector<int> order;
  std::mutex order_mutex;
  std::optional<Mutex::Guard> held = mutex.try_lock();
  ASSERT_TRUE(held.has_value());

  // An io_context can't be moved, and the coroutines refer to it, so each sits behind a unique_ptr
  // and keeps its address while the vector grows.
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  std::vector<std::shared_ptr<core::async::testing::Ended<void>>> tasks;
  for (int id = 0; id < waiters; ++id) {
    contexts.push_back(std::make_unique<asio::io_context>());
    tasks.push_back(
        start(contexts.back()->get_executor(), take_and_record(mutex, order, order_mutex, id)));
    // All waiters queue from this one thread before any other thread starts, which makes 0, 1, 2,
    // 3 the only valid order.
    settle(*contexts.back());
  }
  std::vector<std::thread> threads;
  for (int id = 0; id < waiters; ++id) {
    // id is captured by value because the loop goes on changing it while the threads start.
    threads.emplace_back([&, id] {
      finish(*contexts[static_cast<std::size_t>(id)], tasks[static_cast<std::size_t>(id)]);
    });
  }
  held->unlock();
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST(async_mutex, excludes_under_contention_on_the_runtime) {
  core::async::Runtime runtime({.threads = 4});
  runtime.start();
  Mutex mutex;
  std::atomic<int> inside = 0;
  std::atomic<int> overlaps = 0;
  // A plain int on purpose: if two workers got in together, both could read the same value, and
  // one increment would be lost.
  int counter = 0;  // guarded by `mutex`

  // State comes in as references, so the mutex and counters must outlive the workers; waiting on
  // every handle before the test ends sees to that.
  auto worker = [](Mutex& m, std::atomic<int>& in, std::atomic<int>& bad,
                   int& count) -> asio::awaitable<void> {
    for (int i = 0; i < 50; ++i) {
      Mutex::Guard guard = co_await m.lock();
      // fetch_add() returns the count before the addition, so anything but 0 means another worker
      // is already inside.
      if (in.fetch_add(1) != 0) bad.fetch_add(1);
      const int before = count;
      co_await yield();  // another thread may run meanwhile; it must not get in
      count = before + 1;
      // The count drops while the guard still holds the lock. Doing it after the release would let
      // the next worker in early and report a false overlap.
      in.fetch_sub(1);
    }
  };
  std::vector<core::async::JoinHandle<void>> handles;
  for (int t = 0; t < 8; ++t)
    handles.push_back(runtime.spawn(worker(mutex, inside, overlaps, counter)));
  for (auto& handle : handles) EXPECT_TRUE(handle.wait().has_value());
  EXPECT_EQ(overlaps.load(), 0);
  // Eight workers with 50 rounds each must leave exactly 400.
  EXPECT_EQ(counter, 8 * 50);
}

// Waiter 1 is cancelled while it stands first in the queue. The unlock() must therefore go to
// waiter 2, and the recorded order is just 2.
TEST(async_mutex, cancelled_waiter_leaves_the_queue_without_the_lock) {
  asio::io_context context;
  Mutex mutex;
  std::vector<int> order;
  std::mutex order_mutex;
  std::optional<Mutex::Guard> held = mutex.try_lock();
  ASSERT_TRUE(held.has_value());

  asio::cancellation_signal cancel_first;
  auto first =
      start(context.get_executor(), take_and_record(mutex, order, order_mutex, 1), &cancel_first);
  settle(context);
  auto second = start(context.get_executor(), take_and_record(mutex, order, order_mutex, 2));
  settle(context);

  cancel_first.emit(asio::cancellation_type::terminal);
  try {
    finish(context, first);
    ADD_FAILURE() << "the cancelled lock() completed";
  } catch (const boost::system::system_error& e) {
    EXPECT_EQ(e.code(), asio::error::operation_aborted);
  }

  held->unlock();
  finish(context, second);
  EXPECT_EQ(order, (std::vector<int>{2}));
  EXPECT_TRUE(mutex.try_lock().has_value());
}

// Destroying an io_context also destroys the coroutines suspended on it. In the first case the
// waiter vanishes from the queue before unlock(); in the second it already owns the lock but has
// not resumed, so its destruction must give the lock back.
TEST(async_mutex, waiter_lost_with_its_context_never_keeps_the_lock) {
  struct Case {
    const char* name;
    bool handed_over_before_shutdown;  // unlock() woke the waiter, which never resumed
  };
  const Case cases[] = {
      {"parked waiter dropped, then unlock", false},
      {"lock handed over, then context destroyed", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the context, so the mutex still exists when the waiter's frame is destroyed.
    Mutex mutex;
    std::vector<int> order;
    std::mutex order_mutex;
    std::optional<Mutex::Guard> held = mutex.try_lock();
    ASSERT_TRUE(held.has_value());
    {
      asio::io_context doomed;
      start(doomed.get_executor(), take_and_record(mutex, order, order_mutex, 1));
      settle(doomed);
      if (c.handed_over_before_shutdown) held->unlock();
    }
    if (!c.handed_over_before_shutdown) held->unlock();
    // An empty vector shows that the waiter's body did not get past lock() in either case.
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(mutex.try_lock().has_value());
  }
}

TEST(async_mutex, guard_owns_the_lock_until_released) {
  Mutex mutex;
  Mutex::Guard empty;
  EXPECT_FALSE(empty.owns_lock());
  empty.unlock();  // harmless

  std::optional<Mutex::Guard> first = mutex.try_lock();
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->owns_lock());
  EXPECT_FALSE(mutex.try_lock().has_value());

  // Moving transfers ownership without releasing the lock in between. The source guard stays valid
  // but empty, so destroying it later must not unlock.
  Mutex::Guard moved = std::move(*first);
  EXPECT_FALSE(first->owns_lock());
  EXPECT_TRUE(moved.owns_lock());
  first.reset();  // the moved-from guard releases nothing
  EXPECT_FALSE(mutex.try_lock().has_value());

  moved.unlock();
  EXPECT_FALSE(moved.owns_lock());
  std::optional<Mutex::Guard> again = mutex.try_lock();
  ASSERT_TRUE(again.has_value());

  Mutex::Guard assigned;
  assigned = std::move(*again);
  EXPECT_TRUE(assigned.owns_lock());
  // Assigning an empty guard has to release the old lock first; otherwise no guard would be left
  // to do it.
  assigned = Mutex::Guard();  // move-assigning releases the lock it held
  EXPECT_TRUE(mutex.try_lock().has_value());
}

}  // namespace
