// The one way a session ends on this machine when the back end no longer
// accepts it. The teardown itself (tokens, the other subsystems' caches, the
// status, `auth:logged_out`, the windows) lives above this module, with the
// sign-out flows; they install it here at start-up so that the session checks
// (background.h, current_user.h) end an expired session the same way sign-out
// does. Until one is installed, the checks end only the token state.
//
// Threads: install and read from any thread; the handler runs on the caller's
// task and resumes on its executor.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"

namespace platform::desktop {
class Desktop;
}
namespace auth::state {
class AppStateManager;
}

namespace auth::session {

// Ends the local session and sets Unauthenticated with `message`; the error is
// the text of a stored sign-in that could not be deleted (nothing else changed
// then). A free coroutine function, so that nothing it captures can outlive it.
using LocalLogoutHandler = boost::asio::awaitable<Status> (*)(
    std::shared_ptr<platform::desktop::Desktop> app,
    std::shared_ptr<state::AppStateManager> manager, std::optional<std::string> message);

// Installs the handler (null: none).
void set_local_logout_handler(LocalLogoutHandler handler);
// The installed handler, or null.
LocalLogoutHandler local_logout_handler();

}  // namespace auth::session
