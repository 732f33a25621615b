// The development-build probe: a Unix socket through which a test (or a developer)
// evaluates script in a labelled webview and takes a PNG snapshot of it, to read
// and look at the real application's pages. Only a development build carries it
// (BRISVALE_DEV_BUILD); start-up starts it when BRISVALE_PROBE_SOCKET asks for it.
//
// The socket is made 0600, and each peer's user (SO_PEERCRED) must be the allowed
// one; another user's connection is answered with an error line and closed.
//
// Wire: one JSON object per line each way (tools/probe.py is the client).
//   {"op":"labels"}                                ->
//   {"ok":true,"windows":[{"label","visible","webviews":[...]}]}
//   {"op":"eval","label":"summary","script":"1+1"} -> {"ok":true,"value":2}
//   {"op":"snapshot","label":"summary"}            -> {"ok":true,"png":"<base64>"}
//   any failure                                    -> {"ok":false,"error":"..."}
// "script" is an expression; a promise is awaited and its value answered.
//
// Threads: one background thread serves the socket, a connection at a time; page
// work runs on the desktop's main thread.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "core/env.h"
#include "core/result.h"
#include "platform/desktop/desktop.h"

namespace platform::dev_probe {

inline constexpr std::string_view socket_variable = "BRISVALE_PROBE_SOCKET";
// The socket's name in the user's runtime folder when the variable says "1".
inline constexpr std::string_view default_socket_name = "brisvale-probe.sock";

struct Options {
  std::filesystem::path socket_path;
  uid_t allowed_uid = 0;
  // How long one page call may take before the peer is answered "timed out".
  std::chrono::milliseconds call_limit{30'000};
};

// Serves until destroyed; the destructor stops the thread and removes the socket.
class Probe {
 public:
  virtual ~Probe() = default;
  virtual const std::filesystem::path& socket_path() const = 0;
};

// Where the environment asks for the socket: BRISVALE_PROBE_SOCKET when it is an
// absolute path, `runtime_dir` / default_socket_name when it is "1"; none when
// unset or empty, or "1" without a runtime folder. Anything else is an error.
Result<std::optional<std::filesystem::path>> socket_path_from_env(
    const core::env::Env& env, const std::optional<std::filesystem::path>& runtime_dir);

// Binds and starts serving. A stale socket at the path is replaced; any other file
// there is an error.
Result<std::unique_ptr<Probe>> start(std::shared_ptr<desktop::Desktop> desktop, Options options);

}  // namespace platform::dev_probe
