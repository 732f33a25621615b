/*
 * Ends the session in a fixed order. The generation goes up first, so that a refresh already under
 * way cannot write its tokens back after the deletion; the event goes out last, when the deletion
 * has been tried and any failure logged.
 */
#include "auth/session/invalidate.h"

#include "auth/token/refresh_session.h"
#include "auth/token/storage.h"
#include "logging/logging.h"
#include "platform/desktop/desktop.h"

namespace auth::session {

void invalidate(platform::desktop::Desktop& app, std::string_view reason) {
  (void)auth::token::refresh::session::raise_session_generation();
  auth::token::storage::invalidate_cache();
  if (Status cleared = auth::token::storage::clear(); !cleared.has_value()) {
    logging::write("[session::invalidate] token::clear failed: {}", cleared.error());
  }
  const InvalidatedPayload payload{std::string(reason)};
  if (Status sent = app.emit(session_invalidated_event, core::json::write(payload));
      !sent.has_value()) {
    logging::write("[session::invalidate] emit failed: {}", sent.error());
  }
}

}  // namespace auth::session
