/*
 * Turns text into Unix milliseconds by trying the date-time form first and the bare date second.
 * The helpers share a cursor, `at`, which each moves forward past what it accepted, so the calls
 * must follow the text from left to right. A form gives up with no value at the first mismatch,
 * and the second form starts again from position 0. Both check the day through days_of and both
 * demand that the whole text is used up.
 */
#include "mcp_server/meetings/parse_when.h"

#include <chrono>

#include "core/utf8.h"

namespace mcp_server::meetings {
namespace {

// The products need 64 bits: 25 days in milliseconds already exceed a 32-bit int.
constexpr std::int64_t ms_per_day = 86'400'000;

// Reads exactly `count` ASCII digits at `at`, moving past them.
std::optional<int> fixed_digits(std::string_view text, std::size_t& at, std::size_t count) {
  // The subtraction is unsigned, so `at` must not lie beyond the end of the text; the callers keep
  // to this by advancing only over characters they have checked.
  if (text.size() - at < count) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  // The cursor moves only after all digits matched; a failed read leaves it where it was.
  at += count;
  return value;
}

// Reads one or two ASCII digits at `at`.
std::optional<int> short_number(std::string_view text, std::size_t& at) {
  std::optional<int> first = fixed_digits(text, at, 1);
  if (!first) return std::nullopt;
  // The second digit is tried on a copy of the cursor, as it may be absent. "3-" gives 3, "12"
  // gives 12, and "123" gives 12 with the "3" left over, on which the caller's next check fails.
  std::size_t next = at;
  if (std::optional<int> second = fixed_digits(text, next, 1)) {
    at = next;
    return *first * 10 + *second;
  }
  return first;
}

bool take(std::string_view text, std::size_t& at, char expected) {
  if (at >= text.size() || text[at] != expected) return false;
  ++at;
  return true;
}

// Days since 1970-01-01 of a valid date; none for a date the calendar lacks.
std::optional<std::int64_t> days_of(int year, int month, int day) {
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{year},
                                         std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  // Catches days within 1 to 31 that the month lacks: 2026-02-29 gives none, while 2028-02-29 is a
  // date.
  if (!date.ok()) return std::nullopt;
  // Dates before 1970 count downwards: 1969-12-31 is -1, and 2026-03-01 is 20513.
  return std::chrono::sys_days{date}.time_since_epoch().count();
}

// "YYYY-MM-DD" with exactly two digits each for month and day, as RFC 3339's
// full-date has them.
std::optional<std::int64_t> full_date(std::string_view text, std::size_t& at) {
  std::optional<int> year = fixed_digits(text, at, 4);
  if (!year || !take(text, at, '-')) return std::nullopt;
  std::optional<int> month = fixed_digits(text, at, 2);
  if (!month || !take(text, at, '-')) return std::nullopt;
  std::optional<int> day = fixed_digits(text, at, 2);
  if (!day) return std::nullopt;
  return days_of(*year, *month, *day);
}

// The result is the day's start plus the time in the day minus the offset. For
// 2026-03-01T10:00:00+02:00 that is 1,772,323,200,000 + 36,000,000 - 7,200,000 =
// 1,772,352,000,000, the same as 08:00:00Z.
std::optional<std::int64_t> rfc3339(std::string_view text) {
  std::size_t at = 0;
  std::optional<std::int64_t> days = full_date(text, at);
  if (!days || at >= text.size()) return std::nullopt;
  // RFC 3339 lets a space stand for the "T".
  if (text[at] != 'T' && text[at] != 't' && text[at] != ' ') return std::nullopt;
  ++at;
  std::optional<int> hour = fixed_digits(text, at, 2);
  if (!hour || *hour > 23 || !take(text, at, ':')) return std::nullopt;
  std::optional<int> minute = fixed_digits(text, at, 2);
  if (!minute || *minute > 59 || !take(text, at, ':')) return std::nullopt;
  std::optional<int> second = fixed_digits(text, at, 2);
  // Second 60 is accepted in any minute and carries over in the sum, so 12:30:60 equals 12:31:00.
  if (!second || *second > 60) return std::nullopt;
  std::int64_t millis = 0;
  if (take(text, at, '.')) {
    std::size_t digits = 0;
    // All digits are consumed, though only three count, so that the cursor reaches the offset.
    // ".5" collects 5 and is padded to 500; ".1239" gives 123; a point without digits is refused.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      if (digits < 3) millis = millis * 10 + (text[at] - '0');
      ++digits;
      ++at;
    }
    if (digits == 0) return std::nullopt;
    for (std::size_t i = digits; i < 3; ++i) millis *= 10;
  }
  std::int64_t offset_ms = 0;
  if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const bool east = text[at] == '+';
    ++at;
    std::optional<int> offset_hours = fixed_digits(text, at, 2);
    if (!offset_hours || *offset_hours > 23 || !take(text, at, ':')) return std::nullopt;
    std::optional<int> offset_minutes = fixed_digits(text, at, 2);
    if (!offset_minutes || *offset_minutes > 59) return std::nullopt;
    // Zones east of UTC are ahead of it, so their offset is positive and gets subtracted at the
    // end: +02:00 is 7,200,000, and -05:30 is -19,800,000, which moves the instant later.
    offset_ms = (std::int64_t{*offset_hours} * 60 + *offset_minutes) * 60'000;
    if (!east) offset_ms = -offset_ms;
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  const std::int64_t in_day =
      ((std::int64_t{*hour} * 60 + *minute) * 60 + *second) * 1'000 + millis;
  return *days * ms_per_day + in_day - offset_ms;
}

// Looser than full_date in month and day, so 2026-3-1 and 2026-03-01 give the same value; the year
// still needs four digits.
std::optional<std::int64_t> calendar_date(std::string_view text) {
  std::size_t at = 0;
  std::optional<int> year = fixed_digits(text, at, 4);
  if (!year || !take(text, at, '-')) return std::nullopt;
  std::optional<int> month = short_number(text, at);
  if (!month || !take(text, at, '-')) return std::nullopt;
  std::optional<int> day = short_number(text, at);
  if (!day || at != text.size()) return std::nullopt;
  std::optional<std::int64_t> days = days_of(*year, *month, *day);
  if (!days) return std::nullopt;
  return *days * ms_per_day;
}

}  // namespace

std::optional<std::int64_t> parse_when(std::string_view text) {
  const std::string_view trimmed = core::utf8::trim_white_space(text);
  // No text fits both forms, since one needs a time after the date and the other needs the text to
  // end there. A date-time without an offset fails here and then again below.
  if (std::optional<std::int64_t> instant = rfc3339(trimmed)) return instant;
  return calendar_date(trimmed);
}

}  // namespace mcp_server::meetings
