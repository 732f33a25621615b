// The parameter records of the recording tools, read from a tool call's
// "arguments" by the frame (tools::body): fields matched by name, keys the
// record lacks ignored, an optional field that is missing or null absent.
#pragma once
#include <optional>
#include <string>

#include "core/json.h"

namespace mcp_server::recording {

// stop_meeting, pause_meeting, resume_meeting.
struct MeetingArgs {
  std::string meeting_id;  // the live meeting's id, compared exactly as sent
};
constexpr auto json_record(core::json::Tag<MeetingArgs>) {
  using core::json::field;
  return core::json::record<MeetingArgs>("MeetingArgs", {.deny_unknown_fields = false},
                                         field<&MeetingArgs::meeting_id>("meeting_id"));
}

// start_meeting.
struct StartArgs {
  std::optional<std::string> mode_id;  // a mode id from list_modes
};
constexpr auto json_record(core::json::Tag<StartArgs>) {
  using core::json::field;
  return core::json::record<StartArgs>("StartArgs", {.deny_unknown_fields = false},
                                       field<&StartArgs::mode_id>("mode_id"));
}

}  // namespace mcp_server::recording
