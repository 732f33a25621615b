// The local end of a session the back end no longer accepts, shared by the
// background checks and the current-user check so that every expiry takes the
// same steps. Private to auth/session.
//
// TODO: the sign-out chapter's one teardown path (forced local logout) does more
// (read-connection and key caches, retrieval state, MCP tokens, the meeting
// detector, the windows); when it exists, expiry goes through it instead. Until
// then only the token state is ended here.
#pragma once
#include <boost/asio/awaitable.hpp>

#include "core/result.h"

namespace platform::desktop {
class Desktop;
}

namespace auth::session::detail {

inline constexpr std::string_view logged_out_event = "auth:logged_out";

// Raises the session generation, empties the token cache and deletes the
// stored sign-in (on the blocking pool). The deletion's error, if any.
boost::asio::awaitable<Status> forget_expired_session();

// Emits `auth:logged_out` with a null payload; a failed emit is ignored.
void announce_logged_out(platform::desktop::Desktop& app);

}  // namespace auth::session::detail
