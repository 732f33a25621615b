/*
 * Implements the wait with a new Asio timer for each sleep, so concurrent sleeps share no state
 * and one SteadyTimer can serve all callers.
 */
#include "auth/session/timer.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace auth::session {
namespace {

class SteadyTimer final : public Timer {
 public:
  boost::asio::awaitable<void> sleep(std::chrono::seconds duration) const override {
    // The timer lives in the coroutine frame and so exists until the wait ends; destroying it
    // earlier would cancel the wait.
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, duration);
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
};

}  // namespace

std::shared_ptr<const Timer> steady_timer() {
  static const std::shared_ptr<const Timer> timer = std::make_shared<SteadyTimer>();
  return timer;
}

}  // namespace auth::session
