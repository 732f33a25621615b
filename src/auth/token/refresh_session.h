// The two process-wide session values of auth::token::refresh::session, kept here
// below the back-end token code and the session checks that read them.
//
// Session generation: an unsigned 64-bit counter, 0 at process start, raised by 1
// at every sign-in, sign-out, forced logout and whenever a check finds the
// session expired. Work that waits on the back end records it first and drops
// its outcome when it has changed meanwhile, so a late answer for an old session
// never changes the state of a newer one; the back-end token cache is stamped
// with it.
//
// Device id: the machine identifier, set at most once (by the setup hook at
// start); unset when it could not be read. Sent as `device_id` by the token
// refresh and the sign-in exchange when set.
//
// Every function is lock-free or takes a short internal lock: any thread, never
// blocks, never fails.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace auth::token::refresh::session {

// The current session generation.
std::uint64_t session_generation();
// Raises the generation by 1 and answers the new value.
std::uint64_t raise_session_generation();

// Sets the device id when none is set yet; answers whether this call set it.
bool set_device_id(std::string id);
// The device id, or nothing when it was never set.
std::optional<std::string> device_id();

}  // namespace auth::token::refresh::session
