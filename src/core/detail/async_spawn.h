// Starting a coroutine without including co_spawn in public headers. Private
// to core.
#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace core::async::detail {

// Starts `task` on `executor` and forgets it. Nothing of the task runs inside
// this call (its start is posted), so callers may hold their own locks. The
// task must catch its own failures: an escaping exception is dropped.
// Destroying the task unstarted or half-way (its context shut down) destroys
// its frame and parameters, which is how callers learn that it never finished.
void spawn_detached(const boost::asio::any_io_executor& executor,
                    boost::asio::awaitable<void> task);

}  // namespace core::async::detail
