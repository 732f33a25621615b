// The two long-lived readers of a worker: its standard output, read line by
// line and acted on until it ends or breaks the protocol (then the session is
// stopped), and its standard error, whose last bytes are kept. Each runs on a
// thread of its own that holds its pipe; the output reader also holds the
// session.
#pragma once
#include <memory>
#include <nlohmann/json_fwd.hpp>

#include "core/result.h"
#include "core/unique_fd.h"
#include "meeting_pi/links.h"
#include "meeting_pi/session.h"

namespace meeting_pi::detail {

void start_output_reader(std::shared_ptr<const Links> links,
                         std::shared_ptr<MeetingPiSession> session, core::UniqueFd stdout_pipe);
void start_stderr_reader(std::shared_ptr<StderrTail> tail, core::UniqueFd stderr_pipe);

// Acts on one parsed worker line; a failure ends the conversation.
Status dispatch_worker_message(const Links& links, const std::shared_ptr<MeetingPiSession>& session,
                               const nlohmann::json& line);

}  // namespace meeting_pi::detail
