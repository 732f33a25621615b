// The bodies of the two commands the live meeting window uses to control a
// context's worker: meeting_pi_abort interrupts the running turn and keeps the
// worker; meeting_pi_end ends the context for the rest of the process and
// stops its worker. Both answer null; a worker that does not acknowledge
// within 2 s (or cannot even be written to) is killed.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>

#include "core/result.h"
#include "ipc/command.h"
#include "meeting_pi/registry.h"

namespace meeting_pi::commands {

boost::asio::awaitable<Status> meeting_pi_abort(ipc::CallingWindow window,
                                                std::shared_ptr<MeetingPiState> state,
                                                std::string meeting_id, std::string journal_id);
boost::asio::awaitable<Status> meeting_pi_end(ipc::CallingWindow window,
                                              std::shared_ptr<MeetingPiState> state,
                                              std::string meeting_id, std::string journal_id);

}  // namespace meeting_pi::commands
