// The meeting tools of the MCP server: past meetings for outside AI clients,
// read-only. get_meetings lists the meeting cards (range, title filter,
// paging), search_meetings finds meetings by words or by meaning,
// get_meeting_details / get_meeting_summary / get_meeting_participants look at
// one meeting and get_meeting_transcription reads its transcript page by page.
//
// Each body follows the tool frame (tools/frame.h): the client, the scope
// gate, the parameter checks, the work, one audit entry, the answer. Success
// answers carry the untrusted-content note; failures inside Brisvale are
// logged with "[MCP]" and answered with a fixed message.
//
// Threads and blocking: the bodies are blocking functions for the server's
// tool threads; they read the user database and, for a semantic search, wait
// for the retrieval index on the process's async runtime.
#pragma once
#include <vector>

#include "mcp_server/meetings/args.h"
#include "mcp_server/tools/frame.h"

namespace mcp_server::meetings {

tools::Answer get_meetings(const GetMeetingsArgs& args, const tools::Request& request);
tools::Answer search_meetings(const SearchArgs& args, const tools::Request& request);
tools::Answer get_meeting_details(const MeetingIdArgs& args, const tools::Request& request);
tools::Answer get_meeting_summary(const MeetingIdArgs& args, const tools::Request& request);
tools::Answer get_meeting_participants(const MeetingIdArgs& args, const tools::Request& request);
tools::Answer get_meeting_transcription(const TranscriptArgs& args, const tools::Request& request);

// The six tools by name, for the handler's registrations.
std::vector<tools::ToolEntry> tool_entries();

}  // namespace mcp_server::meetings
