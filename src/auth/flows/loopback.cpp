/*
 * Tries the preferred port first and turns to port 0, a free port picked by the system, only when
 * that bind fails.
 */
#include "auth/flows/loopback.h"

#include <string>

#include "logging/logging.h"

namespace auth::flows::oauth {

Result<auth::server::Listener> bind_loopback_port() { return bind_loopback_port(DEFAULT_PORT); }

Result<auth::server::Listener> bind_loopback_port(std::uint16_t preferred) {
  Result<auth::server::Listener> listener = auth::server::bind_loopback(preferred);
  if (listener.has_value()) return listener;
  logging::write("[auth] DEFAULT_PORT {} unavailable ({}), falling back to ephemeral port",
                 preferred, listener.error());
  // The number picked is in the listener's port field, so callers must read it there and not
  // assume `preferred`.
  Result<auth::server::Listener> ephemeral = auth::server::bind_loopback(0);
  if (!ephemeral.has_value()) return error("Failed to bind ephemeral port: " + ephemeral.error());
  return ephemeral;
}

}  // namespace auth::flows::oauth
