// Waits of the session code: the time limit of a session check and the pause of
// the background poll. A seam, so that tests move time instead of waiting it out.
//
// Threads: sleep() may be awaited from any coroutine and resumes on its
// executor. It can be cancelled through the awaiting coroutine's cancellation
// slot (a race against another operation): it then throws operation_aborted.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>

namespace auth::session {

class Timer {
 public:
  virtual ~Timer() = default;
  // Completes once `duration` has passed.
  virtual boost::asio::awaitable<void> sleep(std::chrono::seconds duration) const = 0;
};

// Real time, on the steady clock.
std::shared_ptr<const Timer> steady_timer();

}  // namespace auth::session
