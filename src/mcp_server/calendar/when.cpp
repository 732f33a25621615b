/*
 * Reads fields at fixed positions, so a missing leading zero or a stray space makes the whole text
 * fail. read_rfc3339() checks the separators, leaves the first ten characters to read_date(), then
 * walks the variable tail of fraction and offset. Failure is an empty optional, never an exception
 * for malformed text.
 */
#include "mcp_server/calendar/when.h"

namespace mcp_server::calendar {

namespace {

// The `count` digits at `at` as a number; nothing when one is not a digit.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
  if (text.size() < at + count) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::optional<std::chrono::year_month_day> read_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto year = digits(text, 0, 4);
  const auto month = digits(text, 5, 2);
  const auto day = digits(text, 8, 2);
  if (!year || !month || !day) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{*year},
                                         std::chrono::month{static_cast<unsigned>(*month)},
                                         std::chrono::day{static_cast<unsigned>(*day)}};
  // The digits alone allow impossible dates; ok() refuses "2026-02-30" and month 00.
  if (!date.ok()) return std::nullopt;
  return date;
}

std::optional<WrittenTime> read_rfc3339(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS, 19 characters, then a fraction and the offset.
  if (text.size() < 20 || (text[10] != 'T' && text[10] != 't') || text[13] != ':' ||
      text[16] != ':') {
    return std::nullopt;
  }
  const auto date = read_date(text.substr(0, 10));
  const auto hour = digits(text, 11, 2);
  const auto minute = digits(text, 14, 2);
  const auto second = digits(text, 17, 2);
  if (!date || !hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59) {
    return std::nullopt;
  }
  // The length check above guarantees that a character exists here. Second 60 was already refused,
  // so a leap second does not parse.
  std::size_t at = 19;
  std::int32_t nanos = 0;
  if (text[at] == '.') {
    ++at;
    std::size_t count = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // Digits after the ninth are skipped, not rounded, which also keeps nanos within 32 bits.
      if (count < 9) nanos = nanos * 10 + (text[at] - '0');
      ++count;
      ++at;
    }
    if (count == 0) return std::nullopt;
    // Scales short fractions up to nanoseconds: ".5" reads as 5 and is multiplied by ten eight
    // times, giving 500,000,000.
    for (std::size_t i = count; i < 9; ++i) nanos *= 10;
  }
  std::int32_t offset = 0;
  const std::string_view zone = text.substr(at);
  if (zone == "Z" || zone == "z") {
    offset = 0;
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    const auto hours = digits(zone, 1, 2);
    const auto minutes = digits(zone, 4, 2);
    if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
    // The sign covers hours and minutes together: "-01:30" gives -(3600 + 1800) = -5400.
    offset = (zone[0] == '-' ? -1 : 1) * (*hours * 3600 + *minutes * 60);
  } else {
    return std::nullopt;
  }
  const std::chrono::sys_seconds written =
      std::chrono::sys_days{*date} + std::chrono::hours{*hour} + std::chrono::minutes{*minute} +
      std::chrono::seconds{*second};
  // Local time minus the offset is UTC: 10:00:00+02:00 becomes 10:00 - 7200 s = 08:00.
  return WrittenTime{written - std::chrono::seconds{offset}, nanos, offset};
}

}  // namespace mcp_server::calendar
