/*
 * Joins the entry lists of the separate tool modules into one vector for the caller to register.
 */
#include "mcp_server/tools/bodies.h"

#include "mcp_server/calendar/tools.h"
#include "mcp_server/live/tools.h"
#include "mcp_server/meetings/tools.h"
#include "mcp_server/modes/file_folder_tools.h"
#include "mcp_server/modes/tools.h"
#include "mcp_server/recording/tools.h"
#include "mcp_server/tools/core_tools.h"

namespace mcp_server::tools {

std::vector<ToolEntry> all_tool_entries() {
  // In the order the groups are merged: core, meetings, live, modes, recording,
  // calendar.
  std::vector<ToolEntry> entries = core_tool_entries();
  // Elements of a braced list are const, so each group is taken by value; that copy may then give
  // up its entries.
  for (auto group :
       {meetings::tool_entries(), live::tool_entries(), modes::tool_entries(),
        modes::file_folder_tool_entries(), recording::tool_entries(), calendar::tool_entries()}) {
    for (ToolEntry& entry : group) entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace mcp_server::tools
