// The loopback port of the browser-based sign-ins: the port the browser is sent
// back to, bound on 127.0.0.1 before anybody is told about it. The bound,
// listening socket is handed to the callback server (auth/server.h) as it is,
// so the port cannot change hands between the choice and the wait.
//
// Blocking only for the system calls of the bind; any thread. Failures are the
// system's error text in the texts below.
#pragma once
#include <cstdint>

#include "auth/server.h"
#include "core/result.h"

namespace auth::flows::oauth {

inline constexpr std::uint16_t DEFAULT_PORT = 7878;

// 127.0.0.1:7878 when it is free. Otherwise logs "[auth] DEFAULT_PORT 7878
// unavailable ({reason}), falling back to ephemeral port" and takes a free port;
// when even that fails: "Failed to bind ephemeral port: {reason}".
Result<auth::server::Listener> bind_loopback_port();
// The same with `preferred` in place of 7878.
Result<auth::server::Listener> bind_loopback_port(std::uint16_t preferred);

}  // namespace auth::flows::oauth
