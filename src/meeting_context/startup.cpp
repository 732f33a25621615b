/*
 * Clears the journals once on the calling thread, then registers a listener that clears them again
 * at each sign-out event. The default background spawns a coroutine that passes the job to the
 * blocking pool.
 */
#include "meeting_context/startup.h"

#include <boost/asio/awaitable.hpp>
#include <string>
#include <utility>

#include "core/blocking_pool.h"
#include "core/runtime.h"

namespace meeting_context {

namespace {

boost::asio::awaitable<void> run_job(std::function<void()> job) {
  (void)co_await core::async::run_blocking(std::move(job));
}

}  // namespace

Background blocking_pool_background() {
  return [](std::function<void()> job) {
    (void)core::async::runtime().spawn(run_job(std::move(job)));
  };
}

platform::desktop::ListenerId start(platform::desktop::Desktop& desktop,
                                    std::shared_ptr<MeetingContextJournalState> state,
                                    Background background) {
  clear_journals(*state);
  // The listener shares ownership of the state and each job holds its own copy, so a queued job
  // keeps it alive.
  return desktop.listen(
      std::string(logged_out_event),
      [state = std::move(state), background = std::move(background)](
          const platform::desktop::Event&) { background([state] { clear_journals(*state); }); });
}

}  // namespace meeting_context
