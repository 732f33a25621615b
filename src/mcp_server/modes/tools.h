// The mode tools of this module as the handler registers them: the three read
// tools and the five write tools, each its name and its blocking body. The file
// and folder tools of the module are listed separately (file_folder_tools.h).
#pragma once
#include <vector>

#include "mcp_server/tools/frame.h"

namespace mcp_server::modes {

std::vector<tools::ToolEntry> tool_entries();

}  // namespace mcp_server::modes
