// The parameter records of the meeting tools, read from a tool call's
// "arguments" by the frame (tools::body): fields matched by name, keys the
// record lacks ignored, an optional field that is missing or null absent. Counts
// are unsigned, so a negative or fractional limit never reaches a tool. The
// bounds the tools apply (clamps, text lengths) are the tools' own.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"

namespace mcp_server::meetings {

// get_meetings.
struct GetMeetingsArgs {
  std::optional<std::string> since;  // a day (YYYY-MM-DD) or an RFC 3339 time
  std::optional<std::string> until;
  std::optional<std::string> title_contains;
  std::optional<std::uint64_t> limit;   // 1-50, default 20
  std::optional<std::uint64_t> offset;  // default 0
};
constexpr auto json_record(core::json::Tag<GetMeetingsArgs>) {
  using core::json::field;
  return core::json::record<GetMeetingsArgs>(
      "GetMeetingsArgs", {.deny_unknown_fields = false}, field<&GetMeetingsArgs::since>("since"),
      field<&GetMeetingsArgs::until>("until"),
      field<&GetMeetingsArgs::title_contains>("title_contains"),
      field<&GetMeetingsArgs::limit>("limit"), field<&GetMeetingsArgs::offset>("offset"));
}

// search_meetings.
struct SearchArgs {
  std::string query;
  std::optional<std::string> mode;     // "semantic"; anything else is a keyword search
  std::optional<std::uint64_t> limit;  // 1-20, default 10
};
constexpr auto json_record(core::json::Tag<SearchArgs>) {
  using core::json::field;
  return core::json::record<SearchArgs>(
      "SearchArgs", {.deny_unknown_fields = false}, field<&SearchArgs::query>("query"),
      field<&SearchArgs::mode>("mode"), field<&SearchArgs::limit>("limit"));
}

// get_meeting_details, get_meeting_summary, get_meeting_participants.
struct MeetingIdArgs {
  std::string meeting_id;  // a meeting card id, used exactly as sent
};
constexpr auto json_record(core::json::Tag<MeetingIdArgs>) {
  using core::json::field;
  return core::json::record<MeetingIdArgs>("MeetingIdArgs", {.deny_unknown_fields = false},
                                           field<&MeetingIdArgs::meeting_id>("meeting_id"));
}

// get_meeting_transcription.
struct TranscriptArgs {
  std::string meeting_id;
  std::optional<std::int64_t> after_seq;  // the last seq seen; none or negative: the start
  std::optional<std::uint64_t> limit;     // 1-500, default 500
};
constexpr auto json_record(core::json::Tag<TranscriptArgs>) {
  using core::json::field;
  return core::json::record<TranscriptArgs>("TranscriptArgs", {.deny_unknown_fields = false},
                                            field<&TranscriptArgs::meeting_id>("meeting_id"),
                                            field<&TranscriptArgs::after_seq>("after_seq"),
                                            field<&TranscriptArgs::limit>("limit"));
}

}  // namespace mcp_server::meetings
