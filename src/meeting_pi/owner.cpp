/*
 * Looks up the signed-in scope on every call, so a change of user takes effect at the next check.
 */
#include "meeting_pi/owner.h"

namespace meeting_pi {

Status ensure_session_owner(const std::function<Result<std::string>()>& current_user_scope,
                            const MeetingPiSession& session) {
  BV_ASSIGN_OR_RETURN(const std::string scope, current_user_scope());
  if (scope != session.owner()) return error("Unauthorized");
  return {};
}

}  // namespace meeting_pi
