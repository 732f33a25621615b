// The MCP stdio bridge's process mode: started as the executable with
// "--mcp-stdio", the process opens no window and starts nothing of the
// application; it speaks JSON-RPC lines on standard input and output for an
// outside AI client and forwards every message to the running application's
// MCP server over its private socket (mcp_server/stdio/loop.h and link.h),
// starting the application when it is not running. run_if_requested() is asked
// by the process entry right after the staged-update check.
//
// The client's token comes from BRISVALE_MCP_TOKEN. Exit codes: 0 when the
// input has ended and every message is answered; 1 when the bridge's runtime
// cannot be started or the socket's place cannot be told (no data folder); 2
// when the token is missing or not UTF-8, before any input is read. Diagnostics
// go to standard error, one line each beginning "brisvale-mcp: "; standard
// output carries the protocol alone.
//
// proxy() blocks the calling thread until the bridge ends; it runs the forwards
// on a runtime of its own, stopped before it returns.
#pragma once
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "core/env.h"
#include "mcp_server/stdio/connect_options.h"

namespace mcp_server::stdio {

inline constexpr std::string_view stdio_flag = "--mcp-stdio";
inline constexpr std::string_view token_variable = "BRISVALE_MCP_TOKEN";

// Whether any argument, the program's path included, is exactly "--mcp-stdio".
bool is_requested(std::span<const std::string> args);

// The bridge over the given streams, with the token and the data folder from
// `env`; answers the exit code.
int proxy(std::istream& in, std::ostream& out, std::ostream& err, const core::env::Env& env,
          ConnectOptions options = {});

// When `args` ask for the bridge: runs it on the standard streams and ends the
// process with its exit code (never returns). Otherwise answers false.
bool run_if_requested(std::span<const std::string> args);

}  // namespace mcp_server::stdio
