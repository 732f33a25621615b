// Runs a file operation's body on the blocking-worker pool for a command
// coroutine. The body's own Result comes back unchanged; a body that throws, or
// never runs because the pool is shutting down, gives "file task failed: " and
// the cause (core/async_failure.h). The body must own what it uses (see the
// cancellation hazard in core/blocking_pool.h).
#pragma once
#include <boost/asio/awaitable.hpp>
#include <string>
#include <type_traits>
#include <utility>

#include "core/async_failure.h"
#include "core/blocking_pool.h"

namespace lumivar::fileops {

inline constexpr const char* file_task_failed_prefix = "file task failed: ";

template <class F>
boost::asio::awaitable<core::async::TaskResult<std::invoke_result_t<F&>>> blocking(F body) {
  return core::async::run_blocking(std::move(body), std::string(file_task_failed_prefix));
}

}  // namespace lumivar::fileops
