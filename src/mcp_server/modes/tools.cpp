/*
 * Pairs the name of each mode tool with its function. tools::body wraps the function, and its
 * template argument names the argument struct; list_modes takes only the request, so its wrapper
 * has none.
 */
#include "mcp_server/modes/tools.h"

#include "mcp_server/modes/read_tools.h"
#include "mcp_server/modes/write_tools.h"

namespace mcp_server::modes {

// Builds a new vector on every call.
std::vector<tools::ToolEntry> tool_entries() {
  using tools::body;
  return {
      {"list_modes", body(&list_modes)},
      {"get_mode", body<ModeIdArgs>(&get_mode)},
      {"read_mode_file", body<FileIdArgs>(&read_mode_file)},
      {"create_mode", body<CreateModeArgs>(&create_mode)},
      {"update_mode", body<UpdateModeArgs>(&update_mode)},
      {"delete_mode", body<ModeIdArgs>(&delete_mode)},
      {"create_mode_note", body<NoteArgs>(&create_mode_note)},
      {"set_meeting_mode", body<ModeIdArgs>(&set_meeting_mode)},
  };
}

}  // namespace mcp_server::modes
