// Starting the desktop application from the stdio bridge when nobody listens on
// its socket: the running executable itself, without arguments (so it starts as
// the desktop application, not as another bridge) and without the client's token
// in its environment, with standard input, output and error on /dev/null. The
// application is detached: it leads a session of its own, is not the bridge's
// child (nobody waits for it) and outlives the bridge.
//
// Blocking but short (two forks and an exec); any thread.
#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "mcp_server/stdio/io_error.h"

namespace mcp_server::stdio {

using Started = std::expected<void, IoError>;

// The "NAME=value" entries of `environment` (a null-terminated array, as
// `environ`) except BRISVALE_MCP_TOKEN.
std::vector<std::string> app_environment(char* const* environment);

// Runs `program` detached with no arguments and exactly `environment`. Fails
// with the system's error when it cannot be started (missing, not executable).
Started start_detached(const std::filesystem::path& program,
                       const std::vector<std::string>& environment);

// start_detached() of the running executable with this process's environment
// less the token.
Started start_app();

}  // namespace mcp_server::stdio
