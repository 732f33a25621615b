/*
 * Holds one process-wide Environment behind a mutex. The first value and every replacement pass
 * through with_defaults(), so callers of environment() can use each member without testing it for
 * null. They work on a copy, so they call its functions without holding the lock.
 */
#include "lumivar/web/environment.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <mutex>
#include <utility>

#include "core/runtime.h"
#include "lumivar/web/follow.h"

namespace lumivar::web {

namespace {

// Parameters are taken by value because the coroutine frame must own the task while the timer
// runs.
boost::asio::awaitable<void> after(std::chrono::milliseconds delay, std::function<void()> task) {
  if (delay.count() > 0) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, delay);
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
  task();
}

Environment with_defaults(Environment env) {
  if (env.clock == nullptr) env.clock = &core::clock::system_clock();
  if (!env.run_later) {
    env.run_later = [](std::chrono::milliseconds delay, std::function<void()> task) {
      (void)core::async::runtime().spawn(after(delay, std::move(task)));
    };
  }
  if (!env.start_follower) env.start_follower = start_follower;
  // Start-up installs the capture-hiding switch of the assist windows.
  if (!env.content_protected) env.content_protected = [] { return false; };
  return env;
}

struct Slot {
  std::mutex mutex;
  Environment env = with_defaults({});  // guarded by mutex
};

Slot& slot() {
  static Slot s;
  return s;
}

}  // namespace

Environment environment() {
  Slot& s = slot();
  std::lock_guard lock(s.mutex);
  return s.env;
}

Environment set_environment(Environment env) {
  Slot& s = slot();
  std::lock_guard lock(s.mutex);
  // The replaced value comes back with its defaults already filled in, so installing it again
  // restores the earlier behaviour.
  return std::exchange(s.env, with_defaults(std::move(env)));
}

}  // namespace lumivar::web
