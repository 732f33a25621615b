// The live meeting as the web interface reports it in its "meeting-state-changed"
// events ({"active", "conversationId", "live", "pausedAt"}), reduced to what the
// tools look at: which meeting card is being recorded, the interface's live flag
// and whether it is paused.
//
// Threads: plain values and pure functions; any thread.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace mcp_server::live {

struct MeetingState {
  // The meeting card being recorded (conversations.id); none when no meeting is active.
  std::optional<std::string> conversation_id;
  bool live = false;    // false when no meeting is active
  bool paused = false;  // false when no meeting is active

  friend bool operator==(const MeetingState&, const MeetingState&) = default;
};

// The state an event payload describes. Only an "active" that is JSON true makes
// an active meeting: its id is "conversationId" when that is a string, "live" is
// taken when it is a bool (else false), and any "pausedAt" that is present and
// not null means paused. Anything else, a payload that is no object included, is
// "no meeting".
MeetingState state_from_payload(const nlohmann::json& payload);

// The recording state word: "stopped" without a meeting, "paused" or "recording".
const char* state_word(const MeetingState& state);

}  // namespace mcp_server::live
