/*
 * Keeps the installed handler in one atomic pointer, so threads may set and read it without
 * further locking.
 */
#include "auth/session/local_logout.h"

#include <atomic>

namespace auth::session {
namespace {

std::atomic<LocalLogoutHandler> installed{nullptr};

}  // namespace

void set_local_logout_handler(LocalLogoutHandler handler) { installed.store(handler); }

LocalLogoutHandler local_logout_handler() { return installed.load(); }

}  // namespace auth::session
