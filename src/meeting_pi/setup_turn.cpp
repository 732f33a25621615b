/*
 * Runs a background setup prompt once the session has been quiet for a while. The task sleeps,
 * takes the session's turn lock and compares the generation it was started with to the current
 * one. If they match it sends the prompt; if not, it schedules a successor or, after too many
 * deferrals, gives up.
 */
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <nlohmann/json.hpp>

#include "logging/logging.h"
#include "meeting_pi/protocol.h"
#include "meeting_pi/turn_commands.h"

namespace meeting_pi {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

constexpr auto quiet_period = std::chrono::milliseconds(1'500);
// Covers the wait in the writer's queue, the write and the worker's whole answer.
constexpr auto setup_timeout = std::chrono::seconds(45);
constexpr auto abort_timeout = std::chrono::seconds(2);

// Raises an 8-bit counter and answers the count it reached (255 when it wrapped).
unsigned raise(std::atomic<std::uint8_t>& counter) {
  // fetch_add returns the old value, hence the + 1: 4 gives 5, while 255 wraps to 0 and is
  // reported as 255, which still exceeds a limit such as 5.
  const auto after = static_cast<std::uint8_t>(counter.fetch_add(1) + 1);
  return after == 0 ? 255u : after;
}

}  // namespace

asio::awaitable<void> run_setup_turn(std::shared_ptr<MeetingPiSession> session,
                                     std::uint64_t generation) {
  asio::steady_timer timer(co_await asio::this_coro::executor, quiet_period);
  co_await timer.async_wait(asio::use_awaitable);
  core::async::Mutex::Guard turn = co_await session->turn_lock.lock();
  // Cleared before the early returns, so that a task which ends without doing the work does not
  // block later scheduling.
  session->setup_scheduled = false;
  if (session->stopped() || !session->setup_wanted.load()) co_return;
  if (session->setup_generation.load() != generation) {
    const unsigned deferrals = raise(session->setup_deferrals);
    // Deferrals 1 to 5 schedule another attempt; the sixth drops the setup.
    if (deferrals > 5) {
      session->setup_wanted = false;
      logging::write("[MeetingPi] setup_dropped scope={} reason=deferred deferrals={}",
                     session->scope(), deferrals);
    } else {
      // The generation is read before the task is marked scheduled, so whoever
      // sees it scheduled knows which activity it waits behind.
      const std::uint64_t current = session->setup_generation.load();
      // exchange() lets only one caller see false, so two successors are not started for the same
      // session.
      if (!session->setup_scheduled.exchange(true)) {
        spawn_setup_turn(co_await asio::this_coro::executor, session, current);
      }
    }
    co_return;
  }
  const std::string request_id = random_uuid();
  if (!session->begin_request(request_id)) co_return;
  session->setup_running = true;
  const Clock::time_point started = Clock::now();
  PromptFields fields{.request_id = request_id, .prompt = "setup", .action = "setup"};
  Reply reply = co_await session->request(prompt_command(fields), setup_timeout);
  // A failure keeps the wish alive only if there was activity meanwhile: started at generation 7
  // and failed at 8, setup stays wanted; failed at 7, it is given up.
  if (reply || session->setup_generation.load() == generation) session->setup_wanted = false;
  if (!reply) {
    // Cancels the running relays and closes the turn so that no counted step is admitted, then
    // asks the worker to abort. The abort's outcome is ignored, as the setup has failed either
    // way.
    session->cancel_turn_models();
    (void)session->reset_model_turn(false);
    (void)co_await session->request(control_command("abort"), abort_timeout);
  }
  session->setup_running = false;
  // Comes after the abort, so the request id stays active until the worker has answered or the
  // abort has timed out.
  session->finish_request(request_id);
  const long long elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
  const std::string suffix =
      reply ? std::string() : " error=" + single_line_cut(reply.error(), 1'000);
  logging::write("[MeetingPiTiming] setup_finished kind={} scope={} success={} duration_ms={}{}",
                 kind_text(session->kind()), session->scope(), reply.has_value(), elapsed, suffix);
}

void spawn_setup_turn(asio::any_io_executor executor, std::shared_ptr<MeetingPiSession> session,
                      std::uint64_t generation) {
  // The coroutine owns a share of the session, which therefore outlives the quiet period. Nobody
  // awaits the detached task, so it reports through the log.
  asio::co_spawn(asio::make_strand(executor), run_setup_turn(std::move(session), generation),
                 asio::detached);
}

}  // namespace meeting_pi
