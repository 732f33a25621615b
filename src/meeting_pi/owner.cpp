#include "meeting_pi/owner.h"

namespace meeting_pi {

Status ensure_session_owner(const Links& links, const MeetingPiSession& session) {
  BV_ASSIGN_OR_RETURN(const std::string scope, links.current_user_scope());
  if (scope != session.owner()) return error("Unauthorized");
  return {};
}

}  // namespace meeting_pi
