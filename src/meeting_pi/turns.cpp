/*
 * Stops a worker's running turn, either directly or to make room for a newer one. preempt_setup
 * does its bookkeeping on the session's shared setup fields first and then awaits
 * stop_worker_turn.
 */
#include "meeting_pi/turns.h"

#include <chrono>

#include "logging/logging.h"
#include "meeting_pi/protocol.h"

namespace meeting_pi {

boost::asio::awaitable<void> stop_worker_turn(std::shared_ptr<MeetingPiSession> session) {
  // Both cancellations come before the wait, so they take effect even if the worker never answers.
  session->cancel_turn_models();
  session->cancel_model_turn();
  (void)co_await session->request(control_command("abort"), std::chrono::seconds(2));
}

boost::asio::awaitable<void> preempt_setup(std::shared_ptr<MeetingPiSession> session,
                                           bool for_good) {
  if (for_good) session->setup_wanted = false;
  // Advanced even when no setup turn is running.
  session->setup_generation.fetch_add(1);
  if (!session->setup_running.load()) co_return;
  const std::uint8_t after = static_cast<std::uint8_t>(session->setup_preemptions.fetch_add(1) + 1);
  // A count that wraps to 0 is read as 255, so it still passes the test for two or more.
  const unsigned count = after == 0 ? 255u : after;
  if (count >= 2 && !for_good) session->setup_wanted = false;
  co_await stop_worker_turn(session);
  logging::write("[MeetingPi] setup_preempted scope={} for_good={} preemptions={} dropped={}",
                 session->scope(), for_good, count, !session->setup_wanted.load());
}

}  // namespace meeting_pi
