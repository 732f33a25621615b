#include "core/detail/async_spawn.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <utility>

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

}  // namespace core::async::detail
