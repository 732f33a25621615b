// Time-zone rules read from the system's tz database (compiled TZif files under
// /usr/share/zoneinfo), and the names this computer and clients give to zones.
//
//   auto berlin = mcp_server::calendar::load_zone("/usr/share/zoneinfo/Europe/Berlin");
//   std::int32_t east = berlin->offset_at(instant);          // seconds east of UTC
//   auto offsets = berlin->offsets_at_local(wall_clock);     // 0 (gap), 1, or 2 (overlap)
//
// A Zone is an immutable value: the file's transitions and local time types,
// and the POSIX rule of its footer for instants after the last transition.
// local_rules() and local_zone() read the system (TZ, /etc/localtime,
// /etc/timezone) on every call; set_zone_source() points them elsewhere in tests.
//
// Threads: everything may be called from any thread. Failure: load_zone() gives
// a text naming the file and the problem; the other functions fall back to UTC.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/env.h"
#include "core/result.h"

namespace mcp_server::calendar {

// Seconds since the Unix epoch as UTC, and a wall-clock reading taken as if it
// were UTC (local date and time, seconds since 1970-01-01T00:00).
using Instant = std::chrono::sys_seconds;
using WallSeconds = std::chrono::local_seconds;

// The yearly daylight-saving rule of a POSIX TZ text ("CET-1CEST,M3.5.0,M10.5.0/3").
struct PosixRule {
  // When a change happens in a year: the day (Jn, n or Mm.w.d) and the local
  // time of day in seconds (may be negative or beyond 24 h).
  struct Change {
    enum class Kind { julian_no_leap, julian_zero, month_week_day } kind = Kind::month_week_day;
    int day = 0;  // Jn: 1-365; n: 0-365; Mm.w.d: weekday d (0 = Sunday)
    int month = 0;
    int week = 0;
    std::int32_t time = 7200;
  };
  std::int32_t standard_offset = 0;  // seconds east of UTC
  std::optional<std::int32_t> daylight_offset;
  Change start;  // daylight time begins (read in standard time)
  Change end;    // daylight time ends (read in daylight time)

  // Reads the text; nothing when it is not a POSIX TZ text.
  static std::optional<PosixRule> parse(std::string_view text);
  std::int32_t offset_at(Instant instant) const;
};

class Zone {
 public:
  // A fixed offset for all time (UTC: 0).
  static Zone fixed(std::int32_t offset_seconds);
  // Reads the contents of a TZif file (version 1, 2, 3 or 4).
  static Result<Zone> from_tzif(std::string_view bytes);

  // The offset east of UTC in effect at the instant.
  std::int32_t offset_at(Instant instant) const;
  // The offsets under which the wall-clock reading happens: none in a gap
  // (clocks set forward), two in an overlap (clocks set back), else one.
  std::vector<std::int32_t> offsets_at_local(WallSeconds wall) const;

 private:
  std::vector<std::int64_t> transitions_;  // ascending, seconds since the epoch
  std::vector<std::uint8_t> type_of_;      // local time type after each transition
  std::vector<std::int32_t> offsets_;      // of each local time type
  std::optional<PosixRule> footer_;        // after the last transition
};

// Reads the TZif file at `path`.
Result<Zone> load_zone(const std::filesystem::path& path);

// Where this computer's zone is read.
struct ZoneSource {
  // TZ is read here. Null: the process environment.
  const core::env::Env* env = nullptr;
  std::filesystem::path zoneinfo = "/usr/share/zoneinfo";
  std::filesystem::path localtime = "/etc/localtime";
  std::filesystem::path timezone = "/etc/timezone";
};
// Replaces the source for every later local_zone() and local_rules(); {}
// restores the system's.
void set_zone_source(ZoneSource source);

// The IANA name of this computer's zone: TZ when it names a zone file (":Area/City"
// or "Area/City"), else the zone /etc/localtime links to, else /etc/timezone;
// "UTC" when none of them names one.
std::string local_zone();
std::string local_zone(const ZoneSource& source);

// This computer's rules: those of local_zone() (or of /etc/localtime itself
// when it is no link); UTC when they cannot be read.
Zone local_rules();
Zone local_rules(const ZoneSource& source);

// Whether a client's zone name is well formed: 1 to 64 bytes, each an ASCII
// letter or digit or one of "/_+-". No database is consulted.
bool valid_zone(std::string_view name);

}  // namespace mcp_server::calendar
