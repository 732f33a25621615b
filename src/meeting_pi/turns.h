// Interrupting a worker's turn: stop_worker_turn cancels the turn's model
// relays, closes the model turn and asks the worker to abort (2 s, outcome
// ignored); preempt_setup makes way for a user-facing turn by advancing the
// setup generation and, while the background setup turn runs, interrupting it
// (giving it up after its second interruption, or at once when `for_good`).
#pragma once
#include <boost/asio/awaitable.hpp>
#include <memory>

#include "meeting_pi/session.h"

namespace meeting_pi {

boost::asio::awaitable<void> stop_worker_turn(std::shared_ptr<MeetingPiSession> session);
boost::asio::awaitable<void> preempt_setup(std::shared_ptr<MeetingPiSession> session,
                                           bool for_good);

}  // namespace meeting_pi
