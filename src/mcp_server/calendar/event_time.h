// The start or end of a calendar event as a client writes it, either an instant
// with the offset it was written or resolved with ("2026-12-03T15:00:00+05:00")
// or a wall-clock reading kept for the event's named zone ("2026-12-03T15:00"),
// and its three outward forms: the dateTime text of the Google request, the text
// notices show, and the length from a start to an end.
//
//   auto start = EventTime::parse("2026-12-03T15:00", /*keep_wall_clock=*/true);
//   start->for_google();              // "2026-12-03T15:00:00"
//   start->shown("Asia/Karachi");     // "Thu 03 Dec, 15:00 (Asia/Karachi)"
//
// Values are immutable; the functions are pure except that local times are
// resolved and shown with this computer's rules (zone.h), which the overloads
// taking a Zone replace. Any thread, nothing blocks.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "mcp_server/calendar/zone.h"

namespace mcp_server::calendar {

// A signed length: `seconds` plus `nanos` (0 to 999,999,999) nanoseconds.
struct Span {
  std::int64_t seconds = 0;
  std::int32_t nanos = 0;
  bool positive() const { return seconds > 0 || (seconds == 0 && nanos > 0); }
  // Whether the span is no longer than `limit` seconds.
  bool at_most(std::int64_t limit) const {
    return seconds < limit || (seconds == limit && nanos == 0);
  }
  friend bool operator==(const Span&, const Span&) = default;
};

class EventTime {
 public:
  // An instant and the offset (seconds east of UTC) it goes with.
  struct Offset {
    Instant utc;
    std::int32_t nanos = 0;
    std::int32_t offset = 0;
    friend bool operator==(const Offset&, const Offset&) = default;
  };
  // A date and time of day without an offset, read in the event's zone.
  struct WallClock {
    WallSeconds wall;
    friend bool operator==(const WallClock&, const WallClock&) = default;
  };

  explicit EventTime(Offset offset) : value_(offset) {}
  explicit EventTime(WallClock wall) : value_(wall) {}

  // After trimming white space: an RFC 3339 time with its offset, or a local
  // "YYYY-MM-DDTHH:MM", "YYYY-MM-DDTHH:MM:SS" or "YYYY-MM-DD HH:MM", kept as a
  // wall clock when `keep_wall_clock` is set and otherwise resolved with this
  // computer's rules. Nothing for any other text, and for a local time that
  // falls into a gap or an overlap of those rules.
  static std::optional<EventTime> parse(std::string_view text, bool keep_wall_clock);
  static std::optional<EventTime> parse(std::string_view text, bool keep_wall_clock,
                                        const Zone& local);

  // Offset: RFC 3339 with seconds, a fraction only when not zero, and a numeric
  // offset ("+00:00", never "Z"). WallClock: "YYYY-MM-DDTHH:MM:SS".
  std::string for_google() const;

  // "%a %d %b, %H:%M": an Offset as this computer's local time, a WallClock as
  // written followed by " (<zone>)".
  std::string shown(std::string_view zone) const;
  std::string shown(std::string_view zone, const Zone& local) const;

  // From this time to `end`: the time between two instants, or the difference
  // of two wall-clock readings; nothing when the kinds differ.
  std::optional<Span> until(const EventTime& end) const;

  const std::variant<Offset, WallClock>& value() const { return value_; }
  friend bool operator==(const EventTime&, const EventTime&) = default;

 private:
  std::variant<Offset, WallClock> value_;
};

}  // namespace mcp_server::calendar
