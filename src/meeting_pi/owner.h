// The owner check of a running Meeting Pi session: the signed-in user must
// still be the one the session was started for. Commands and relays call it
// after every wait, so a sign-out or a change of user drops their outcome.
#pragma once
#include <functional>
#include <string>

#include "core/result.h"
#include "meeting_pi/session.h"

namespace meeting_pi {

// The failure of `current_user_scope` (Links::current_user_scope), or
// "Unauthorized" when the scope differs from the session's owner.
Status ensure_session_owner(const std::function<Result<std::string>()>& current_user_scope,
                            const MeetingPiSession& session);

}  // namespace meeting_pi
