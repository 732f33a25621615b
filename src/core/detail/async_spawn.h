// Starting a coroutine without including co_spawn in public headers, and
// serving worker threads. Private to core.
#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <string_view>

namespace core::async::detail {

// Starts `task` on `executor` and forgets it. Nothing of the task runs inside
// this call (its start is posted), so callers may hold their own locks. The
// task must catch its own failures: an escaping exception is dropped.
// Destroying the task unstarted or half-way (its context shut down) destroys
// its frame and parameters, which is how callers learn that it never finished.
void spawn_detached(const boost::asio::any_io_executor& executor,
                    boost::asio::awaitable<void> task);

// Serves a worker thread: calls `serve` until it returns normally. A handler that
// throws out of it ends that call; the failure is reported on standard error
// with `owner` and the thread's name, and the thread serves on, so one faulty
// handler cannot take a worker thread (or, through std::terminate, the process)
// with it.
void serve_reporting_failures(std::string_view owner, const std::function<void()>& serve);

}  // namespace core::async::detail
