// Reading the worker's own requests and progress lines: the bounds of a
// journal read, the step event shown to the user with its sources, and the
// standard-error text kept for a crash report. Pure computation.
#pragma once
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace meeting_pi {

struct ReadBounds {
  std::uint64_t from_offset = 0;
  std::uint64_t max_bytes = 0;
};
// "fromOffset" a plain non-negative integer, "maxBytes" a plain integer from
// 1 to 131,072; "Meeting Pi read offset is invalid" / "Meeting Pi read size
// is invalid".
Result<ReadBounds> read_request_bounds(const nlohmann::json& line);

// {"url", "title"} of one step source, or nothing when its "url" is not an
// http(s) address of at most 500 bytes.
std::optional<nlohmann::json> step_source_entry(const nlohmann::json& entry);

// The `meeting_pi_event` payload of a worker step line for `request_id`, or
// "Meeting Pi step is invalid" / "... kind is invalid" / "... status is invalid".
Result<nlohmann::json> step_event(std::string_view request_id, const nlohmann::json& line);

// Every control character but tab and line feed replaced by U+FFFD.
std::string clean_tail_text(std::string_view text);
// The raw tail as text: from the first character boundary, ill-formed
// sequences repaired, then cleaned.
std::string stderr_text(std::string_view raw_tail);

}  // namespace meeting_pi
