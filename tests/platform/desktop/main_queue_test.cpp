#include "platform/desktop/detail/main_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/desktop.h"

namespace {

namespace pdd = platform::desktop::detail;

constexpr std::size_t all = std::numeric_limits<std::size_t>::max();

TEST(main_queue, tasks_run_in_post_order_and_wake_once_per_idle_spell) {
  std::atomic<int> wakes{0};
  pdd::MainQueue queue([&] { ++wakes; });
  std::vector<int> order;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(queue.post([&order, i] { order.push_back(i); }));
  EXPECT_EQ(wakes, 1);
  // A task posting another: runs in the same pass, after what was queued.
  ASSERT_TRUE(queue.post([&] { queue.post([&] { order.push_back(9); }); }));
  EXPECT_FALSE(queue.run_some(all));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 9}));
  EXPECT_EQ(wakes, 1);

  ASSERT_TRUE(queue.post([] {}));
  EXPECT_EQ(wakes, 2);
}

TEST(main_queue, run_some_stops_at_its_limit) {
  pdd::MainQueue queue(nullptr);
  int ran = 0;
  for (int i = 0; i < 5; ++i) queue.post([&] { ++ran; });
  EXPECT_TRUE(queue.run_some(2));
  EXPECT_EQ(ran, 2);
  EXPECT_FALSE(queue.run_some(3));
  EXPECT_EQ(ran, 5);
}

TEST(main_queue, each_thread_keeps_its_order) {
  pdd::MainQueue queue(nullptr);
  std::vector<std::pair<int, int>> seen;  // main thread only
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) queue.post([&seen, t, i] { seen.emplace_back(t, i); });
    });
  }
  for (std::thread& thread : threads) thread.join();
  queue.run_some(all);
  std::vector<int> next(4, 0);
  for (const auto& [t, i] : seen) {
    EXPECT_EQ(i, next[static_cast<std::size_t>(t)]);
    next[static_cast<std::size_t>(t)] = i + 1;
  }
  EXPECT_EQ(seen.size(), 400u);
}

TEST(main_queue, closing_refuses_posts_but_keeps_what_was_queued) {
  pdd::MainQueue queue(nullptr);
  bool ran = false;
  ASSERT_TRUE(queue.post([&] { ran = true; }));
  queue.close();
  EXPECT_TRUE(queue.is_closed());
  EXPECT_FALSE(queue.post([] { ADD_FAILURE() << "ran after close"; }));
  queue.run_some(all);
  EXPECT_TRUE(ran);
}

TEST(main_queue, run_on_main_is_inline_on_the_main_thread) {
  pdd::MainQueue queue(nullptr);
  bool ran = false;
  EXPECT_TRUE(queue.run_on_main([&] { ran = true; }));
  EXPECT_TRUE(ran);
  EXPECT_FALSE(queue.run_some(all));

  std::atomic<bool> posted_ran{false};
  std::thread([&] { EXPECT_TRUE(queue.run_on_main([&] { posted_ran = true; })); }).join();
  EXPECT_FALSE(posted_ran);
  queue.run_some(all);
  EXPECT_TRUE(posted_ran);
}

TEST(main_queue, post_and_wait_returns_once_the_task_ran) {
  pdd::MainQueue queue(nullptr);
  std::atomic<bool> returned{false};
  std::thread::id ran_on;
  Status status = error("not returned");
  std::thread waiter([&] {
    status = queue.post_and_wait([&] { ran_on = std::this_thread::get_id(); });
    returned = true;
  });
  queue.wait_for_work(std::chrono::steady_clock::now() + std::chrono::seconds(10));
  EXPECT_FALSE(returned);
  queue.run_some(all);
  waiter.join();
  EXPECT_TRUE(status.has_value());
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(main_queue, waiters_learn_that_the_loop_ended) {
  struct Case {
    std::string name;
    bool close_first;  // closed before the post (refused) or dropped after it
  };
  for (const Case& c : {Case{"refused", true}, Case{"dropped", false}}) {
    SCOPED_TRACE(c.name);
    pdd::MainQueue queue(nullptr);
    if (c.close_first) queue.close();
    Status status;
    std::thread waiter([&] { status = queue.post_and_wait([] { ADD_FAILURE() << "ran"; }); });
    if (!c.close_first) {
      queue.wait_for_work(std::chrono::steady_clock::now() + std::chrono::seconds(10));
      queue.close();
      queue.discard();
    }
    waiter.join();
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error(), platform::desktop::loop_ended_text);
  }
}

}  // namespace
