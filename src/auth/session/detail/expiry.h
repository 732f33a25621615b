// The token-only end of a session the back end no longer accepts, for when no
// local-logout handler is installed (local_logout.h): the background checks and
// the current-user check otherwise end an expired session through that handler,
// the same teardown sign-out runs. Private to auth/session.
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
