/*
 * Pairs each recording tool's name with its function for the handler; get_recording_state alone
 * names no argument type, since its function takes just the request.
 */
#include "mcp_server/recording/tools.h"

namespace mcp_server::recording {

std::vector<tools::ToolEntry> tool_entries() {
  return {
      {"get_recording_state", tools::body(&get_recording_state)},
      {"stop_meeting", tools::body<MeetingArgs>(&stop_meeting)},
      {"pause_meeting", tools::body<MeetingArgs>(&pause_meeting)},
      {"resume_meeting", tools::body<MeetingArgs>(&resume_meeting)},
      {"start_meeting", tools::body<StartArgs>(&start_meeting)},
  };
}

}  // namespace mcp_server::recording
