// The MCP stdio bridge's process mode: started as the executable with
// "--mcp-stdio", the process speaks JSON-RPC lines on standard input and output
// for an outside AI client and never opens a window. run_if_requested() is asked
// by the process entry right after the staged-update check.
//
// This build has no MCP server for the bridge to reach, so the bridge answers as
// it does when the application's AI connection is not open: after checking
// BRISVALE_MCP_TOKEN (exit 2 without it), every request that carries an id gets
// the error reply "Brisvale did not open the AI connection. ..." (code -32001),
// notifications and blank lines get nothing, and the end of input ends the
// process with exit code 0.
//
// Blocking reads and writes on the calling thread; nothing is shared.
#pragma once
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "core/env.h"

namespace mcp_server::stdio {

inline constexpr std::string_view stdio_flag = "--mcp-stdio";
// The error code of every error reply of the bridge.
inline constexpr int error_code = -32001;
// The reply to a request the application's socket could not be found for.
inline constexpr std::string_view not_open_text =
    "Brisvale did not open the AI connection. Check that Brisvale is open, you are signed in, "
    "and AI assistants (MCP) is on in Settings.";

// Whether any argument, the program's path included, is exactly "--mcp-stdio".
bool is_requested(std::span<const std::string> args);

// One error reply line's JSON (compact, members in the order error, id, jsonrpc),
// for an id given as JSON text.
std::string error_reply(std::string_view id_json, std::string_view message);

// The bridge over the given streams; answers the process exit code.
int proxy(std::istream& in, std::ostream& out, std::ostream& err, const core::env::Env& env);

// When `args` ask for the bridge: runs it on the standard streams and ends the
// process with its exit code (never returns). Otherwise answers false.
bool run_if_requested(std::span<const std::string> args);

}  // namespace mcp_server::stdio
