#include "window/links.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <mutex>
#include <utility>

#include "core/runtime.h"

namespace window::links {

namespace {

boost::asio::awaitable<Result<bool>> nobody_signed_in() { co_return false; }

boost::asio::awaitable<void> steady_sleep(std::chrono::milliseconds duration) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, duration);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

void spawn_on_runtime(boost::asio::awaitable<void> task) {
  // The handle is dropped: the task runs on, detached.
  (void)core::async::runtime().spawn(std::move(task));
}

template <class F>
void fill(F& member, const F& fallback) {
  if (!member) member = fallback;
}

std::mutex& links_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Guarded by links_mutex().
Links& installed() {
  static Links links = defaults();
  return links;
}

}  // namespace

Links defaults() {
  Links links;
  links.signed_in = [] { return nobody_signed_in(); };
  links.system_audio_capturing = []() -> std::optional<bool> { return std::nullopt; };
  links.request_click_through_evaluate = [] {};
  links.queue_start_capture_request = [] {};
  links.clear_pending_banner = [] {};
  links.start_banner_cooldown = [](std::string_view) {};
  links.sleep = steady_sleep;
  links.spawn = spawn_on_runtime;
  return links;
}

void install(Links links) {
  const Links fallback = defaults();
  fill(links.signed_in, fallback.signed_in);
  fill(links.system_audio_capturing, fallback.system_audio_capturing);
  fill(links.request_click_through_evaluate, fallback.request_click_through_evaluate);
  fill(links.queue_start_capture_request, fallback.queue_start_capture_request);
  fill(links.clear_pending_banner, fallback.clear_pending_banner);
  fill(links.start_banner_cooldown, fallback.start_banner_cooldown);
  fill(links.sleep, fallback.sleep);
  fill(links.spawn, fallback.spawn);
  std::lock_guard lock(links_mutex());
  installed() = std::move(links);
}

Links current() {
  std::lock_guard lock(links_mutex());
  return installed();
}

}  // namespace window::links
