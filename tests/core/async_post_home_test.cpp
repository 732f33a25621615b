/*
 * Checks bind_home(), which wraps a callback so that calling it from any thread queues the call on
 * a chosen executor instead of running it in place. The tests call the wrapper first and run the
 * io_context afterwards, which separates queuing from running.
 */
#include "core/async_post_home.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;

TEST(async_post_home, calls_from_any_thread_run_in_order_on_the_home_executor) {
  asio::io_context home;
  std::vector<std::string> seen;  // touched only on the home thread
  std::thread::id ran_on;
  auto on_result = core::async::bind_home(home.get_executor(), [&](std::string text, int n) {
    seen.push_back(text + ":" + std::to_string(n));
    ran_on = std::this_thread::get_id();
  });
  std::thread worker([on_result, text = std::string("late")]() mutable {
    on_result(std::string("first"), 1);
    // The text is copied when the call is made, so the "!" added afterwards must not show: the
    // callback sees "late".
    on_result(text, 2);  // copied: the caller keeps its own
    text += "!";
  });
  worker.join();
  EXPECT_TRUE(seen.empty()) << "nothing runs on the calling thread";
  home.run();
  EXPECT_EQ(seen, (std::vector<std::string>{"first:1", "late:2"}));
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(async_post_home, move_only_arguments_and_dropped_calls) {
  // Declared outside the block so that it outlives the context and can be checked after the
  // context is destroyed.
  std::unique_ptr<int> got;
  {
    asio::io_context home;
    auto take = core::async::bind_home(home.get_executor(),
                                       [&](std::unique_ptr<int> p) { got = std::move(p); });
    take(std::make_unique<int>(3));
    home.run();
    EXPECT_EQ(*got, 3);
    // Nothing runs the context again, so this call is discarded with it and got must still hold 3.
    take(std::make_unique<int>(4));  // its context goes away before running it
  }
  EXPECT_EQ(*got, 3);
}

}  // namespace
