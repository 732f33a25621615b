// Reads a day or an instant that an AI client names (the meeting list's range,
// the calendar tools' window) as Unix milliseconds.
//
// Two forms, after trimming Unicode white space at both ends:
//   - an RFC 3339 date-time with its offset: 2026-03-01T10:00:00+02:00,
//     2026-03-01T08:00:00.5Z ("T" and "Z" in either case, or a space for the
//     "T", as RFC 3339 allows; seconds may be 60, a
//     leap second, which reads as the next second; digits of the fraction
//     beyond milliseconds are dropped);
//   - a calendar date, year-month-day (4-digit year, 1- or 2-digit month and
//     day): the start of that day in UTC, never in the computer's zone.
// Anything else, a date and time without an offset included, is no time.
//
// Pure: any thread, never blocks.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace mcp_server::meetings {

std::optional<std::int64_t> parse_when(std::string_view text);

}  // namespace mcp_server::meetings
