// The tool bodies the MCP handler registers: each tool module's list of
// (name, blocking body), gathered in one place. A tool of the catalogue without
// a body here is not offered to clients.
//
// Any thread; nothing blocks.
#pragma once
#include <vector>

#include "mcp_server/tools/frame.h"

namespace mcp_server::tools {

std::vector<ToolEntry> all_tool_entries();

}  // namespace mcp_server::tools
