/*
 * Turns a loosely typed event payload into a MeetingState, and that into a status word, checking a
 * field's type before reading it.
 */
#include "mcp_server/live/state.h"

namespace mcp_server::live {

MeetingState state_from_payload(const nlohmann::json& payload) {
  MeetingState state;
  if (!payload.is_object()) return state;
  const auto active = payload.find("active");
  if (active == payload.end() || !active->is_boolean() || !active->get<bool>()) return state;
  if (const auto id = payload.find("conversationId"); id != payload.end() && id->is_string()) {
    state.conversation_id = id->get<std::string>();
  }
  if (const auto live = payload.find("live"); live != payload.end() && live->is_boolean()) {
    state.live = live->get<bool>();
  }
  const auto paused_at = payload.find("pausedAt");
  // Only null or absence means not paused; the value is not read, so even "pausedAt": 0 counts as
  // paused.
  state.paused = paused_at != payload.end() && !paused_at->is_null();
  return state;
}

const char* state_word(const MeetingState& state) {
  // An active payload without a string id also ends here, even with `paused` set.
  if (!state.conversation_id.has_value()) return "stopped";
  return state.paused ? "paused" : "recording";
}

}  // namespace mcp_server::live
