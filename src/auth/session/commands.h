// The IPC command of the current user.
//
// get_current_user: asynchronous; the application handle and the registered
// AppStateManager are injected. Answers the signed-in user's profile as JSON, or
// null when nobody is signed in (auth::get_current_user).
#pragma once
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>

#include "auth/user.h"
#include "core/result.h"

namespace platform::desktop {
class Desktop;
}
namespace auth::state {
class AppStateManager;
}

namespace auth::session::commands {

boost::asio::awaitable<Result<std::optional<user::UserProfile>>> get_current_user(
    std::shared_ptr<platform::desktop::Desktop> app,
    std::shared_ptr<state::AppStateManager> manager);

}  // namespace auth::session::commands
