// The parameter records of the live transcript tools, read from a tool call's
// "arguments" by the frame (tools::body): fields matched by name, keys the
// record lacks ignored, an optional field that is missing or null absent. The
// clamps the tools apply are below.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"

namespace mcp_server::live {

// get_live_transcription.
struct LiveArgs {
  std::string meeting_id;                 // used exactly as sent
  std::optional<std::int64_t> after_seq;  // none or negative: from the first line
};
constexpr auto json_record(core::json::Tag<LiveArgs>) {
  using core::json::field;
  return core::json::record<LiveArgs>("LiveArgs", {.deny_unknown_fields = false},
                                      field<&LiveArgs::meeting_id>("meeting_id"),
                                      field<&LiveArgs::after_seq>("after_seq"));
}

// wait_for_transcript.
struct WaitArgs {
  std::string meeting_id;
  std::optional<std::int64_t> after_seq;
  std::optional<std::uint64_t> timeout_seconds;  // 1-45, default 30
};
constexpr auto json_record(core::json::Tag<WaitArgs>) {
  using core::json::field;
  return core::json::record<WaitArgs>("WaitArgs", {.deny_unknown_fields = false},
                                      field<&WaitArgs::meeting_id>("meeting_id"),
                                      field<&WaitArgs::after_seq>("after_seq"),
                                      field<&WaitArgs::timeout_seconds>("timeout_seconds"));
}

// The sequence number to read after: `after_seq`, or -1 when it is absent or
// negative.
constexpr std::int64_t read_after_seq(std::optional<std::int64_t> after_seq) {
  return after_seq.has_value() && *after_seq >= 0 ? *after_seq : -1;
}

// The long poll's time limit: `timeout_seconds` clamped to 1-45, 30 when absent.
constexpr std::chrono::seconds wait_limit(std::optional<std::uint64_t> timeout_seconds) {
  if (!timeout_seconds.has_value()) return std::chrono::seconds(30);
  if (*timeout_seconds < 1) return std::chrono::seconds(1);
  if (*timeout_seconds > 45) return std::chrono::seconds(45);
  return std::chrono::seconds(static_cast<std::int64_t>(*timeout_seconds));
}

}  // namespace mcp_server::live
