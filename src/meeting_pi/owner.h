// The owner check of a running Meeting Pi session: the signed-in user must
// still be the one the session was started for. Commands and relays call it
// after every wait, so a sign-out or a change of user drops their outcome.
#pragma once
#include "core/result.h"
#include "meeting_pi/links.h"
#include "meeting_pi/session.h"

namespace meeting_pi {

// The failure of links.current_user_scope, or "Unauthorized" when the scope
// differs from the session's owner.
Status ensure_session_owner(const Links& links, const MeetingPiSession& session);

}  // namespace meeting_pi
