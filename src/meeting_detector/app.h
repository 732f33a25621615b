// The meeting apps the detector can name, and the record that names one to the
// interface. An app is known everywhere else by its display name: it is logged,
// keys the banner cooldowns, is stored as the pending banner and is sent as
// `app` in "meeting-detected" and in get_pending_meeting_banner's answer. No app
// is an absent std::optional<MeetingApp>, never a fourth member.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace meeting_detector {

enum class MeetingApp : std::uint8_t { Zoom, GoogleMeet, Teams };

// "Zoom", "Google Meet" or "Teams".
std::string_view display_name(MeetingApp app);

// The optional form the heartbeat lines print: None, or Some("Zoom").
std::string optional_name(std::optional<MeetingApp> app);

struct MeetingDetectedPayload {
  std::string app;  // a display name
};

constexpr auto json_record(core::json::Tag<MeetingDetectedPayload>) {
  using core::json::field;
  return core::json::record<MeetingDetectedPayload>("MeetingDetectedPayload", {},
                                                    field<&MeetingDetectedPayload::app>("app"));
}

}  // namespace meeting_detector
