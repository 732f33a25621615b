#include "meeting_pi/commands.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>

#include "meeting_pi/protocol.h"

namespace meeting_pi::commands {
namespace {

namespace asio = boost::asio;

constexpr auto control_timeout = std::chrono::seconds(2);
constexpr auto relay_end_poll = std::chrono::milliseconds(5);

Result<std::string> caller_scope(const ipc::CallingWindow& window, const MeetingPiState& state) {
  if (window.window_label != "main") {
    return error("Meeting Pi is available only in the live meeting window");
  }
  return state.links().current_user_scope();
}

// Waits, at most `limit`, until the session's model relays have ended. A relay that was
// cancelled ends on its own task and frees the session's one model slot only then.
asio::awaitable<void> relays_ended(const MeetingPiSession& session,
                                   std::chrono::milliseconds limit) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (session.model_relays_running() && std::chrono::steady_clock::now() < deadline) {
    timer.expires_after(relay_end_poll);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

}  // namespace

asio::awaitable<Status> meeting_pi_abort(ipc::CallingWindow window,
                                         std::shared_ptr<MeetingPiState> state,
                                         std::string meeting_id, std::string journal_id) {
  Result<std::string> owner = caller_scope(window, *state);
  if (!owner) co_return error(owner.error());
  Result<std::shared_ptr<MeetingPiSession>> found =
      state->existing_context(*owner, meeting_id, journal_id);
  if (!found) co_return error(found.error());
  const std::shared_ptr<MeetingPiSession> session = *found;
  if (!session || !session->hydrated.load()) co_return Status();
  session->cancel_turn_models();
  session->cancel_model_turn();
  Reply acknowledged = co_await session->request(control_command("abort"), control_timeout);
  if (!acknowledged) state->remove_and_stop(session);
  // The next prompt may follow this answer at once; the relays cancelled above must not
  // still hold the model slot then.
  if (acknowledged) co_await relays_ended(*session, control_timeout);
  Result<std::string> still = state->links().current_user_scope();
  if (!still || *still != session->owner()) {
    state->remove_and_stop(session);
    co_return error("Unauthorized");
  }
  co_return Status();
}

asio::awaitable<Status> meeting_pi_end(ipc::CallingWindow window,
                                       std::shared_ptr<MeetingPiState> state,
                                       std::string meeting_id, std::string journal_id) {
  Result<std::string> owner = caller_scope(window, *state);
  if (!owner) co_return error(owner.error());
  Result<std::shared_ptr<MeetingPiSession>> taken =
      state->take_context(*owner, meeting_id, journal_id);
  if (!taken) co_return error(taken.error());
  const std::shared_ptr<MeetingPiSession> session = *taken;
  if (!session) co_return Status();
  session->cancel_models();
  session->cancel_model_turn();
  (void)co_await session->request(control_command("end"), control_timeout);
  session->stop();
  co_return Status();
}

}  // namespace meeting_pi::commands
