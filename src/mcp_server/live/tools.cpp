/*
 * Builds the name-to-body table; the template argument picks the record into which a call's
 * arguments are read.
 */
#include "mcp_server/live/tools.h"

namespace mcp_server::live {

std::vector<tools::ToolEntry> tool_entries() {
  return {
      {"get_active_meetings", tools::body(&get_active_meetings)},
      {"get_live_transcription", tools::body<LiveArgs>(&get_live_transcription)},
      {"wait_for_transcript", tools::body<WaitArgs>(&wait_for_transcript)},
  };
}

}  // namespace mcp_server::live
