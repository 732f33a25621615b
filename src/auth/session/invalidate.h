// Forgetting a session that the back end no longer accepts, for any part of the
// system that learns of it (auth::session::invalidate): the session generation
// is raised, the token cache emptied, the stored sign-in deleted and every
// window told with `auth:session-invalidated` {"reason": reason}. Nothing fails:
// a store that cannot be cleared or an event that cannot be sent is logged and
// the remaining steps still run.
//
// Threads: any thread that may block on the token store (a worker of the
// blocking pool from a task); the emit does not wait for the pages.
#pragma once
#include <string>
#include <string_view>

#include "core/json.h"

namespace platform::desktop {
class Desktop;
}

namespace auth::session {

inline constexpr std::string_view session_invalidated_event = "auth:session-invalidated";

// The event's payload.
struct InvalidatedPayload {
  std::string reason;
  bool operator==(const InvalidatedPayload&) const = default;
};
constexpr auto json_record(core::json::Tag<InvalidatedPayload>) {
  return core::json::record<InvalidatedPayload>(
      "InvalidatedPayload", core::json::field<&InvalidatedPayload::reason>("reason"));
}

// `reason` is a short snake_case code such as "session_expired". Logs
// "[session::invalidate] token::clear failed: {}" and "[session::invalidate]
// emit failed: {}".
void invalidate(platform::desktop::Desktop& app, std::string_view reason);

}  // namespace auth::session
