// The two core tools, which every client may list:
//   get_server_info  no scope needed; answers {"beta":true,"scopes":[the token's
//                    scopes, in stored order],"server":"brisvale","version":...}
//                    and audits "ok".
//   get_app_status   needs exactly "live:read" (else the insufficient-scope
//                    result, audited, without asking the interface); asks the
//                    web interface for its meeting state (waiting up to 2 s) and
//                    answers {"meeting_active","meeting_id","paused","recording"},
//                    audited "ok"; without an answer {"error":"app_not_ready",
//                    "message":"Brisvale did not answer in time."} with the error
//                    flag false, audited "no_answer".
// Both answer the JSON text only (no structuredContent), ignore any arguments,
// and answer -32603 "request was not authenticated" (no audit) without a client.
//
// Threads: tool bodies, BLOCKING — get_app_status waits for the interface.
#pragma once
#include <nlohmann/json.hpp>
#include <vector>

#include "mcp_server/tools/frame.h"

namespace mcp_server::tools {

Answer get_server_info(const Request& request);
Answer get_app_status(const Request& request);

// The answer of get_app_status to the interface's meeting-state payload: each
// member read on its own, the default where it is missing or of another kind.
nlohmann::json app_status_of(const nlohmann::json& state);

// {"get_server_info", ...}, {"get_app_status", ...}.
std::vector<ToolEntry> core_tool_entries();

}  // namespace mcp_server::tools
