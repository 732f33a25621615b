/*
 * Passes the command on to auth::get_current_user with the default session context, so the
 * process's own clock, timer, back end and runtime apply.
 */
#include "auth/session/commands.h"

#include "auth/session/current_user.h"

namespace auth::session::commands {

boost::asio::awaitable<Result<std::optional<user::UserProfile>>> get_current_user(
    std::shared_ptr<platform::desktop::Desktop> app,
    std::shared_ptr<state::AppStateManager> manager) {
  co_return co_await auth::get_current_user(std::move(app), std::move(manager));
}

}  // namespace auth::session::commands
