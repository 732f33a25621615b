/*
 * Ends a session through its token state alone. The generation is raised before the deletion, so
 * that a refresh or check still under way, whose write is stamped with the older generation,
 * cannot store into the session being removed.
 */
#include "auth/session/detail/expiry.h"

#include "auth/token/refresh_session.h"
#include "auth/token/storage.h"
#include "core/blocking_pool.h"
#include "platform/desktop/desktop.h"

namespace auth::session::detail {

boost::asio::awaitable<Status> forget_expired_session() {
  (void)auth::token::refresh::session::raise_session_generation();
  auto forget = []() -> Status {
    auth::token::storage::invalidate_cache();
    return auth::token::storage::clear();
  };
  co_return co_await core::async::run_blocking(std::move(forget));
}

void announce_logged_out(platform::desktop::Desktop& app) {
  (void)app.emit(logged_out_event, "null");
}

}  // namespace auth::session::detail
