// The live meeting tools: get_active_meetings (the meeting being recorded now,
// its state and last transcript seq), get_live_transcription (a meeting's lines
// after a seq, at once) and wait_for_transcript (the same as a long poll that
// answers as soon as there are lines, the meeting pauses, resumes or ends, or its
// time limit passes). All need "live:read"; the transcript tools also need
// "transcripts:read" for a meeting that is not the live one.
//
// Threads: the bodies block their tool thread (database reads, the state query,
// the long poll); see mcp_server/tools/frame.h.
#pragma once
#include <vector>

#include "mcp_server/live/args.h"
#include "mcp_server/tools/frame.h"

namespace mcp_server::live {

// The module's error result {"error": code, "message": message}.
inline tools::ToolResult fail(std::string_view code, std::string_view message) {
  return tools::fail(code, message);
}

tools::Answer get_active_meetings(const tools::Request& request);
tools::Answer get_live_transcription(const LiveArgs& args, const tools::Request& request);
tools::Answer wait_for_transcript(const WaitArgs& args, const tools::Request& request);

// The three tools by name, for the handler.
std::vector<tools::ToolEntry> tool_entries();

}  // namespace mcp_server::live
