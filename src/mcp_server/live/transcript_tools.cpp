// get_live_transcription and wait_for_transcript.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/utf8.h"
#include "logging/logging.h"
#include "mcp_server/live/cache.h"
#include "mcp_server/live/tools.h"
#include "mcp_server/live/transcript.h"
#include "mcp_server/live/wait_slots.h"

namespace mcp_server::live {

namespace {

using Clock = std::chrono::steady_clock;

// How much of a read's error text the failure log line keeps.
constexpr std::size_t logged_error_chars = 120;

// A meeting other than the live one is a past transcript: it needs
// "transcripts:read" too.
std::optional<tools::ToolResult> past_meeting_gate(const auth::AuthedClient& client,
                                                   std::string_view tool,
                                                   const std::optional<MeetingState>& state,
                                                   std::string_view meeting_id,
                                                   Clock::time_point start) {
  // nullopt lets the call go on. While no state is known, no meeting counts as live, so the scope
  // check below applies to whichever id was sent.
  if (state.has_value() && state->conversation_id == meeting_id) return std::nullopt;
  return tools::scope_gate(client, tool, {"transcripts:read"}, start);
}

// The answer to a read that did not give a page: unknown meeting or a failure.
tools::ToolResult read_refusal(const auth::AuthedClient& client, std::string_view tool,
                               Clock::time_point start, const Result<std::optional<Page>>& read) {
  // Callers come here only without a page, so a read that succeeded means an unknown meeting. For
  // a failure the error text goes to the log and the client gets a fixed message.
  if (read.has_value()) {
    tools::record(client, tool, "not_found", start);
    return fail("not_found", "No meeting with that id.");
  }
  logging::write("[MCP] {} failed: {}", tool,
                 core::utf8::first_chars(read.error(), logged_error_chars));
  tools::record(client, tool, "error", start);
  return fail("unavailable", "Brisvale could not read the meeting.");
}

// Going from known to unknown, or back, is a change, while two unknowns are equal. Two known
// states are compared field by field, so a flip of the live flag alone also counts.
bool state_changed(const std::optional<MeetingState>& before,
                   const std::optional<MeetingState>& now) {
  if (before.has_value() != now.has_value()) return true;
  return before.has_value() && *before != *now;
}

}  // namespace

tools::Answer get_live_transcription(const LiveArgs& args, const tools::Request& request) {
  constexpr std::string_view tool = "get_live_transcription";
  const auto start = Clock::now();
  auto client = tools::client_of(request);
  if (!client) return client.error();
  if (auto refused = tools::scope_gate(*client, tool, {"live:read"}, start)) return *refused;
  const std::int64_t after = read_after_seq(args.after_seq);
  const std::optional<MeetingState> state = current_state(request.app);
  if (auto refused = past_meeting_gate(*client, tool, state, args.meeting_id, start)) {
    return *refused;
  }
  const Result<std::optional<Page>> read = read_after(request.app, args.meeting_id, after);
  if (!read.has_value() || !read->has_value()) return read_refusal(*client, tool, start, read);
  tools::record(*client, tool, "ok", start);
  // The empty last argument makes "waited_ms" null, as this tool does not wait for lines.
  return tools::structured(page_json(args.meeting_id, **read, state, std::nullopt));
}

tools::Answer wait_for_transcript(const WaitArgs& args, const tools::Request& request) {
  constexpr std::string_view tool = "wait_for_transcript";
  const auto start = Clock::now();
  auto client = tools::client_of(request);
  if (!client) return client.error();
  if (auto refused = tools::scope_gate(*client, tool, {"live:read"}, start)) return *refused;
  // The permit lives until the function returns, so each return below gives the slot back. It is
  // taken after the scope check, so a call refused there uses no slot.
  const std::optional<WaitPermit> permit = try_take_wait_slot(client->id);
  if (!permit.has_value()) {
    tools::record(*client, tool, "too_many_waits", start);
    return fail("too_many_waits", "At most 2 waits at a time per client.");
  }
  // Fixed once, so wake-ups that bring nothing for this meeting do not extend the wait.
  const auto deadline = Clock::now() + wait_limit(args.timeout_seconds);
  const std::int64_t after = read_after_seq(args.after_seq);
  Watch watch(changes());
  // The baseline for each pass of the loop. It is not refreshed, so a change that comes before the
  // first pass and still holds there ends the wait too.
  const std::optional<MeetingState> initial = current_state(request.app);
  if (auto refused = past_meeting_gate(*client, tool, initial, args.meeting_id, start)) {
    return *refused;
  }

  for (;;) {
    // Seen before reading, so a change during the read ends the wait below at once.
    watch.mark_seen();
    const Result<std::optional<Page>> read = read_after(request.app, args.meeting_id, after);
    // Checked on each pass, so a meeting whose card disappears during the wait, and which is not
    // live, ends the call with "not_found".
    if (!read.has_value() || !read->has_value()) return read_refusal(*client, tool, start, read);
    const std::optional<MeetingState> present = snapshot();
    // An unknown state is not taken as "not live", so it does not end the wait by this test. A
    // known state that names another meeting, or none, does, even when there are no lines.
    const bool not_live = present.has_value() && !(present->conversation_id == args.meeting_id);
    // Any one of these ends the wait. The deadline is tested after the read, so a call that runs
    // out of time still answers with a fresh page, which may be empty.
    const bool answer = not_live || state_changed(initial, present) || !(*read)->lines.empty() ||
                        Clock::now() >= deadline;
    if (answer) {
      // Counted from the start of the call, which includes the checks and the state lookup before
      // the deadline was set, so it can exceed the time limit.
      const auto waited =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
      tools::record(*client, tool, "ok", start);
      return tools::structured(
          page_json(args.meeting_id, **read, present, static_cast<std::uint64_t>(waited.count())));
    }
    // The result can be ignored: after a timeout the loop reads once more, and the deadline test
    // above then gives the answer.
    watch.wait_until(deadline);
  }
}

}  // namespace mcp_server::live
