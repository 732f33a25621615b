// The relay of a worker's model steps to the back end's agent-step endpoint.
// start_model_request admits a model_request line at once (one model step at
// a time, inside a prompt or setup turn; warm-ups beside it) and runs it on a
// task of its own: the body is screened (model_body.h), posted with the
// signed-in user's token, and the streamed answer is cut into events
// (sse.h), screened (events.h) and written back to the worker as model_event
// lines until "done" or "error". A failure reaches the worker as host_error.
//
// Threads: start_model_request is called on the worker's reader thread and
// never blocks; each relay runs on a strand of `executor`. Every wait of a
// relay (token, response head, each body piece) gives way at once to its
// cancellation flag (raised by abort, end, a turn's interruption, a session's
// stop, or a newer warm-up).
#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "core/async_cancellation.h"
#include "core/result.h"
#include "meeting_pi/links.h"
#include "meeting_pi/session.h"

namespace meeting_pi::transport {

inline constexpr std::string_view agent_step_path = "/api/ai/agent/step";

struct Relay {
  boost::asio::any_io_executor executor;
  // The owner check's source (Links::current_user_scope).
  std::function<Result<std::string>()> current_user_scope;
};

// Admits the request and starts its task, or answers the refusal text.
Status start_model_request(const Relay& relay, const std::shared_ptr<MeetingPiSession>& session,
                           const std::string& id, const nlohmann::json& line);

// `links` with its model requests relayed and its usage screened.
Links with_model_relay(Links links, boost::asio::any_io_executor executor);

// One relayed request: posts `body` and forwards its events. Nothing or the
// failure text; a back-end "error" event is a normal end.
boost::asio::awaitable<Status> relay_model_request(Relay relay, std::string body,
                                                   std::shared_ptr<MeetingPiSession> session,
                                                   std::string id, bool warm,
                                                   core::async::CancellationToken cancel);

}  // namespace meeting_pi::transport
