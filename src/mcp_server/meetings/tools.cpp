/*
 * Pairs each tool name with its body; the type given to tools::body must match the function's
 * first parameter. The names of the four one-meeting tools also stand as literals in their bodies,
 * for the audit records, and must stay equal.
 */
#include "mcp_server/meetings/tools.h"

namespace mcp_server::meetings {

std::vector<tools::ToolEntry> tool_entries() {
  return {
      {"get_meetings", tools::body<GetMeetingsArgs>(&get_meetings)},
      {"get_meeting_details", tools::body<MeetingIdArgs>(&get_meeting_details)},
      {"get_meeting_summary", tools::body<MeetingIdArgs>(&get_meeting_summary)},
      {"get_meeting_participants", tools::body<MeetingIdArgs>(&get_meeting_participants)},
      {"get_meeting_transcription", tools::body<TranscriptArgs>(&get_meeting_transcription)},
      {"search_meetings", tools::body<SearchArgs>(&search_meetings)},
  };
}

}  // namespace mcp_server::meetings
