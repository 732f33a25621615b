/*
 * Holds the process's one set of links behind a mutex and supplies the real ones: the live-meeting
 * check and a timer coroutine on the async runtime. Readers get a copy and call it after the mutex
 * is released.
 */
#include "mcp_server/notice/links.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <mutex>
#include <utility>

#include "core/runtime.h"
#include "mcp_server/live/is_live.h"

namespace mcp_server::notice {

namespace {

// Both parameters are taken by value so that they live in the coroutine's frame; the caller has
// gone on long before the timer ends.
boost::asio::awaitable<void> expire_later(std::chrono::nanoseconds lifetime,
                                          std::function<void()> expire) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, lifetime);
  co_await timer.async_wait(boost::asio::use_awaitable);
  expire();
}

void after_on_runtime(std::chrono::nanoseconds lifetime, std::function<void()> expire) {
  // The task runs detached: its handle is dropped at once.
  (void)core::async::runtime().spawn(expire_later(lifetime, std::move(expire)));
}

// Calling an empty std::function throws, so gaps are filled here; set_links({}) therefore restores
// both defaults.
Links with_defaults(Links links) {
  if (!links.meeting_is_live) links.meeting_is_live = [] { return live::meeting_is_live(); };
  if (!links.after) links.after = after_on_runtime;
  return links;
}

struct Installed {
  std::mutex mutex;
  Links links = with_defaults({});  // guarded by mutex
};

Installed& installed() {
  static Installed state;
  return state;
}

}  // namespace

void set_links(Links links) {
  Links replaced = with_defaults(std::move(links));
  Installed& state = installed();
  const std::lock_guard lock(state.mutex);
  state.links = std::move(replaced);
}

Links links() {
  Installed& state = installed();
  const std::lock_guard lock(state.mutex);
  return state.links;
}

}  // namespace mcp_server::notice
