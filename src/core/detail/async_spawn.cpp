#include "core/detail/async_spawn.h"

#include <fmt/format.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <utility>

#include "core/thread_name.h"

namespace core::async::detail {

void spawn_detached(const boost::asio::any_io_executor& executor,
                    boost::asio::awaitable<void> task) {
  // co_spawn dispatches, which may run the task's first steps inline when the
  // calling thread already runs the executor's context; posting first never
  // does.
  boost::asio::post(executor, [executor, task = std::move(task)]() mutable {
    boost::asio::co_spawn(executor, std::move(task), boost::asio::detached);
  });
}

void serve_reporting_failures(std::string_view owner, const std::function<void()>& serve) {
  for (;;) {
    try {
      serve();
      return;
    } catch (const std::exception& e) {
      fmt::print(stderr, "{}: a handler on {} threw: {}\n", owner, thread_name::current(),
                 e.what());
    } catch (...) {
      fmt::print(stderr, "{}: a handler on {} threw an unknown exception\n", owner,
                 thread_name::current());
    }
  }
}

}  // namespace core::async::detail
