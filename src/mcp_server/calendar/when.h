// The two written forms an event time is built from: RFC 3339 date-times with
// an offset ("2026-03-01T10:00:00+02:00", "...Z", an optional fraction of a
// second) and plain dates ("2026-03-01"). Pure functions: any thread, nothing
// blocks.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace mcp_server::calendar {

// An RFC 3339 date-time as written: the instant (whole seconds and the
// nanoseconds within the second) and the offset it was written with.
struct WrittenTime {
  std::chrono::sys_seconds utc;
  std::int32_t nanos = 0;   // 0 to 999,999,999
  std::int32_t offset = 0;  // seconds east of UTC
  friend bool operator==(const WrittenTime&, const WrittenTime&) = default;
};

// The whole text as an RFC 3339 date-time with seconds and an offset ("T" or
// "t" between date and time, "Z", "z" or +hh:mm / -hh:mm); nothing otherwise.
std::optional<WrittenTime> read_rfc3339(std::string_view text);

// The whole text as a calendar date "YYYY-MM-DD"; nothing otherwise.
std::optional<std::chrono::year_month_day> read_date(std::string_view text);

}  // namespace mcp_server::calendar
