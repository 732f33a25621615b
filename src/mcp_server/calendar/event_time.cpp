/*
 * Reads event times, writes them in their outward forms and measures between them. parse() tries
 * the form with an offset first and then the local forms, and yields either an Offset or a
 * WallClock; the other methods branch on which of the two is held. Both kinds are formatted by the
 * same helpers, which take seconds counted from 1970 as they would read on a clock, so an Offset
 * has its offset added before it is formatted.
 */
#include "mcp_server/calendar/event_time.h"

#include <fmt/format.h>

#include <array>

#include "core/utf8.h"
#include "mcp_server/calendar/when.h"

namespace mcp_server::calendar {

namespace {

using std::chrono::days;
using std::chrono::seconds;

// Indexed by c_encoding(), where Sunday is 0, so the order matters.
constexpr std::array<std::string_view, 7> weekday_names{"Sun", "Mon", "Tue", "Wed",
                                                        "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> month_names{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct Fields {
  std::chrono::year_month_day date;
  std::chrono::weekday weekday;
  std::chrono::hh_mm_ss<seconds> time;
};

// The calendar fields of a reading counted from 1970-01-01T00:00.
Fields fields_of(std::int64_t reading) {
  const seconds since{reading};
  // Rounds down rather than towards zero, so readings before 1970 work: -1 gives day -1 and 86,399
  // seconds, which is 1969-12-31T23:59:59.
  const auto day = std::chrono::floor<days>(since);
  const std::chrono::sys_days date{day};
  return {std::chrono::year_month_day{date}, std::chrono::weekday{date},
          std::chrono::hh_mm_ss<seconds>{since - day}};
}

// "%Y-%m-%dT%H:%M:%S"
std::string iso_reading(std::int64_t reading) {
  const Fields f = fields_of(reading);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(f.date.year()),
                     static_cast<unsigned>(f.date.month()), static_cast<unsigned>(f.date.day()),
                     f.time.hours().count(), f.time.minutes().count(), f.time.seconds().count());
}

// "%a %d %b, %H:%M"
std::string shown_reading(std::int64_t reading) {
  const Fields f = fields_of(reading);
  return fmt::format("{} {:02} {}, {:02}:{:02}", weekday_names[f.weekday.c_encoding()],
                     static_cast<unsigned>(f.date.day()),
                     month_names[static_cast<unsigned>(f.date.month()) - 1], f.time.hours().count(),
                     f.time.minutes().count());
}

// The fraction after the seconds: none for 0, else 3, 6 or 9 digits, the
// fewest that hold it.
std::string fraction(std::int32_t nanos) {
  // 500,000,000 gives ".500" and 1,500 gives ".000001500", because 1,500 is not a whole number of
  // microseconds.
  if (nanos == 0) return {};
  if (nanos % 1'000'000 == 0) return fmt::format(".{:03}", nanos / 1'000'000);
  if (nanos % 1'000 == 0) return fmt::format(".{:06}", nanos / 1'000);
  return fmt::format(".{:09}", nanos);
}

// "+hh:mm", with ":ss" only for an offset that is not a whole minute (old
// local mean times), so the instant is never moved.
std::string offset_text(std::int32_t offset) {
  const char sign = offset < 0 ? '-' : '+';
  // The sign is taken off first, so that division and remainder work on a positive number: -12,600
  // gives 3 hours and 210 % 60 = 30 minutes, "-03:30".
  const std::int32_t magnitude = offset < 0 ? -offset : offset;
  std::string text = fmt::format("{}{:02}:{:02}", sign, magnitude / 3600, magnitude / 60 % 60);
  if (magnitude % 60 != 0) text += fmt::format(":{:02}", magnitude % 60);
  return text;
}

// The local forms, each against the whole text: "YYYY-MM-DDTHH:MM",
// "YYYY-MM-DDTHH:MM:SS", "YYYY-MM-DD HH:MM".
std::optional<WallSeconds> read_local(std::string_view text) {
  struct Form {
    std::size_t length;
    char separator;
    bool with_seconds;
  };
  for (const Form form : {Form{16, 'T', false}, Form{19, 'T', true}, Form{16, ' ', false}}) {
    // The length is compared first, which keeps every fixed index below inside the text; index 16
    // is read only for the 19-character form.
    if (text.size() != form.length || text[10] != form.separator || text[13] != ':') continue;
    if (form.with_seconds && text[16] != ':') continue;
    const auto date = read_date(text.substr(0, 10));
    if (!date) continue;
    int parts[3] = {0, 0, 0};
    bool ok = true;
    for (std::size_t i = 0; i < (form.with_seconds ? 3U : 2U); ++i) {
      // Hours, minutes and seconds start at 11, 14 and 17: two digits and a colon each.
      const std::size_t at = 11 + 3 * i;
      const char a = text[at];
      const char b = text[at + 1];
      if (a < '0' || a > '9' || b < '0' || b > '9') ok = false;
      parts[i] = (a - '0') * 10 + (b - '0');
    }
    // Hour 24 and second 60 are refused; a form without seconds leaves parts[2] at 0.
    if (!ok || parts[0] > 23 || parts[1] > 59 || parts[2] > 59) continue;
    // The day count is relabelled from system days to local days without any shift, since no zone
    // is known yet.
    return WallSeconds{std::chrono::local_days{std::chrono::sys_days{*date}.time_since_epoch()} +
                       std::chrono::hours{parts[0]} + std::chrono::minutes{parts[1]} +
                       seconds{parts[2]}};
  }
  return std::nullopt;
}

}  // namespace

std::optional<EventTime> EventTime::parse(std::string_view text, bool keep_wall_clock) {
  // The fixed zone is only a placeholder: with the flag set, the other overload returns before it
  // asks the zone for anything.
  if (keep_wall_clock) return parse(text, true, Zone::fixed(0));
  return parse(text, false, local_rules());
}

std::optional<EventTime> EventTime::parse(std::string_view text, bool keep_wall_clock,
                                          const Zone& local) {
  text = core::utf8::trim_white_space(text);
  // A written offset wins even when keep_wall_clock is set, so such a text becomes an Offset in
  // both modes.
  if (const auto written = read_rfc3339(text)) {
    return EventTime(Offset{written->utc, written->nanos, written->offset});
  }
  const auto wall = read_local(text);
  if (!wall) return std::nullopt;
  if (keep_wall_clock) return EventTime(WallClock{*wall});
  const std::vector<std::int32_t> offsets = local.offsets_at_local(*wall);
  // A reading that the clock skips has no offset and one that it repeats has two; neither names a
  // single instant, so both are refused.
  if (offsets.size() != 1) return std::nullopt;
  // UTC is the reading minus the offset: 15:00 at 18,000 seconds east is 10:00 UTC.
  return EventTime(
      Offset{Instant{wall->time_since_epoch()} - seconds{offsets.front()}, 0, offsets.front()});
}

std::string EventTime::for_google() const {
  if (const auto* wall = std::get_if<WallClock>(&value_)) {
    return iso_reading(wall->wall.time_since_epoch().count());
  }
  const auto& at = std::get<Offset>(value_);
  // The offset is added back for the reading and then written out, so 10:00 UTC with 18,000 gives
  // "15:00:00+05:00".
  return iso_reading(at.utc.time_since_epoch().count() + at.offset) + fraction(at.nanos) +
         offset_text(at.offset);
}

std::string EventTime::shown(std::string_view zone) const {
  if (std::holds_alternative<WallClock>(value_)) return shown(zone, Zone::fixed(0));
  return shown(zone, local_rules());
}

std::string EventTime::shown(std::string_view zone, const Zone& local) const {
  if (const auto* wall = std::get_if<WallClock>(&value_)) {
    return fmt::format("{} ({})", shown_reading(wall->wall.time_since_epoch().count()), zone);
  }
  const auto& at = std::get<Offset>(value_);
  // Uses the zone's offset at that instant, not the offset the text was written with.
  return shown_reading(at.utc.time_since_epoch().count() + local.offset_at(at.utc));
}

std::optional<Span> EventTime::until(const EventTime& end) const {
  const auto* from_offset = std::get_if<Offset>(&value_);
  const auto* to_offset = std::get_if<Offset>(&end.value_);
  if (from_offset != nullptr && to_offset != nullptr) {
    std::int64_t secs = (to_offset->utc - from_offset->utc).count();
    std::int32_t nanos = to_offset->nanos - from_offset->nanos;
    // Borrows one second to keep nanos within Span's range: from 0.9 s to 2.1 s the parts are 2
    // and -800,000,000, which become 1 and 200,000,000.
    if (nanos < 0) {
      nanos += 1'000'000'000;
      --secs;
    }
    return Span{secs, nanos};
  }
  const auto* from_wall = std::get_if<WallClock>(&value_);
  const auto* to_wall = std::get_if<WallClock>(&end.value_);
  // Wall clocks carry no fraction, so nanos is 0, and the length is what the clock face shows.
  if (from_wall != nullptr && to_wall != nullptr)
    return Span{(to_wall->wall - from_wall->wall).count(), 0};
  return std::nullopt;
}

}  // namespace mcp_server::calendar
