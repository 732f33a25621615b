// The recording tools. get_recording_state ("live:read") reads whether a meeting
// is recording, paused or stopped. stop_meeting, pause_meeting, resume_meeting
// and start_meeting ("recording:control") never drive capture themselves: they
// ask the web interface with an application event to every window
// ("mcp:request-stop", "mcp:set-paused", "request-start-capture" after showing
// the assist bar) and then wait on the live meeting state (mcp_server/live/
// cache.h) until it shows the change or their time limit passes (limits.h). The
// user sees a notice for each change an assistant made.
//
// Threads: the bodies block their tool thread while they wait; see
// mcp_server/tools/frame.h.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "mcp_server/live/state.h"
#include "mcp_server/recording/args.h"
#include "mcp_server/tools/frame.h"

namespace mcp_server::recording {

// The module's error result {"error": code, "message": message}.
inline tools::ToolResult fail(std::string_view code, std::string_view message) {
  return tools::fail(code, message);
}

// {"meeting_id": the state's meeting or null, "state": "recording", "paused" or
// "stopped"}.
nlohmann::json state_object(const live::MeetingState& state);

// Tells the user what the client did: a notice titled with the client's name
// and " (AI assistant)", with `text` as its description and no action.
void notice(const tools::App& app, const auth::AuthedClient& client, std::string text);

// Makes the assist bar (the window "main") visible unless it already is, with a
// start-capture request for its page; a failure is logged, never answered.
void show_assist_bar(const tools::App& app);

tools::Answer get_recording_state(const tools::Request& request);
tools::Answer stop_meeting(const MeetingArgs& args, const tools::Request& request);
tools::Answer pause_meeting(const MeetingArgs& args, const tools::Request& request);
tools::Answer resume_meeting(const MeetingArgs& args, const tools::Request& request);
tools::Answer start_meeting(const StartArgs& args, const tools::Request& request);

// The tools by name, for the handler.
std::vector<tools::ToolEntry> tool_entries();

}  // namespace mcp_server::recording
