/*
 * Finds the machine's time zone and answers which UTC offset holds at an instant or for a
 * wall-clock reading. TZif bytes pass through read_header() and Zone::from_tzif() into sorted
 * transitions; the text line after the data becomes a PosixRule, which takes over after the last
 * transition. local_zone() looks for a name and local_rules() for the rules themselves, both in
 * the places a ZoneSource names. The process-wide source is copied out under its mutex, so no file
 * is read while the lock is held.
 */
#include "mcp_server/calendar/zone.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <sstream>
#include <system_error>
#include <utility>

#include "core/file_stream.h"

namespace mcp_server::calendar {

namespace {

using std::chrono::days;
using std::chrono::seconds;

// ---- POSIX TZ texts -------------------------------------------------------------------

// Reads from the front of `text`, advancing it.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  bool done() const { return text_.empty(); }
  // Consumes the character only on a match, so a caller can try one form after another on
  // unchanged text.
  bool take(char c) {
    if (text_.empty() || text_.front() != c) return false;
    text_.remove_prefix(1);
    return true;
  }
  char peek() const { return text_.empty() ? '\0' : text_.front(); }

  // A zone abbreviation: three or more letters, or anything but '>' in <...>.
  bool name() {
    if (take('<')) {
      const std::size_t close = text_.find('>');
      // The '<' is already consumed, so close is the number of characters inside: "<+03>" gives 3
      // and passes, "<+3>" gives 2 and fails.
      if (close == std::string_view::npos || close < 3) return false;
      text_.remove_prefix(close + 1);
      return true;
    }
    std::size_t n = 0;
    while (n < text_.size() && is_alpha(text_[n])) ++n;
    if (n < 3) return false;
    text_.remove_prefix(n);
    return true;
  }

  // [+-]h[h[h]][:mm[:ss]] in seconds, at most `max_hours` hours.
  std::optional<std::int32_t> clock_time(int max_hours) {
    // Kept apart from the number so that it survives a zero hour: "-0:30" gives -1 * (0 + 30 * 60)
    // = -1800.
    int sign = 1;
    if (take('-')) {
      sign = -1;
    } else {
      take('+');
    }
    const auto hours = number(1, 3);
    if (!hours || *hours > max_hours) return std::nullopt;
    std::int32_t total = *hours * 3600;
    for (const int scale : {60, 1}) {
      if (!take(':')) break;
      const auto part = number(2, 2);
      if (!part || *part > 59) return std::nullopt;
      total += *part * scale;
    }
    return sign * total;
  }

  // Stops after max_digits and leaves further digits in the text, where the caller's next take()
  // or done() refuses them. On failure nothing is consumed.
  std::optional<int> number(std::size_t min_digits, std::size_t max_digits) {
    std::size_t n = 0;
    int value = 0;
    while (n < text_.size() && n < max_digits && text_[n] >= '0' && text_[n] <= '9') {
      value = value * 10 + (text_[n] - '0');
      ++n;
    }
    if (n < min_digits) return std::nullopt;
    text_.remove_prefix(n);
    return value;
  }

 private:
  static bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  std::string_view text_;
};

std::optional<PosixRule::Change> read_change(Reader& in) {
  using Kind = PosixRule::Change::Kind;
  PosixRule::Change change;
  if (in.take('J')) {
    change.kind = Kind::julian_no_leap;
    const auto day = in.number(1, 3);
    if (!day || *day < 1 || *day > 365) return std::nullopt;
    change.day = *day;
  } else if (in.take('M')) {
    change.kind = Kind::month_week_day;
    const auto month = in.number(1, 2);
    if (!month || *month < 1 || *month > 12 || !in.take('.')) return std::nullopt;
    const auto week = in.number(1, 1);
    if (!week || *week < 1 || *week > 5 || !in.take('.')) return std::nullopt;
    const auto weekday = in.number(1, 1);
    if (!weekday || *weekday > 6) return std::nullopt;
    change.month = *month;
    change.week = *week;
    change.day = *weekday;
  } else {
    change.kind = Kind::julian_zero;
    const auto day = in.number(1, 3);
    if (!day || *day > 365) return std::nullopt;
    change.day = *day;
  }
  if (in.take('/')) {
    // The hour may go up to 167 or be negative, so a change can fall on another day than the one
    // named: "/26" is 02:00 on the following day.
    const auto time = in.clock_time(167);
    if (!time) return std::nullopt;
    change.time = *time;
  }
  return change;
}

// The first second (UTC) of the change's day in `year`, plus its time of day,
// read at `offset` east of UTC.
std::int64_t change_instant(const PosixRule::Change& change, std::chrono::year year,
                            std::int32_t offset) {
  using Kind = PosixRule::Change::Kind;
  std::chrono::sys_days day;
  switch (change.kind) {
    case Kind::julian_no_leap: {
      int index = change.day - 1;  // February 29 is never counted
      // Day 60 is March 1 in every year. Its index 59 would land on February 29 in a leap year,
      // hence the extra day.
      if (year.is_leap() && change.day >= 60) ++index;
      day = std::chrono::sys_days{year / std::chrono::January / 1} + days{index};
      break;
    }
    case Kind::julian_zero:
      day = std::chrono::sys_days{year / std::chrono::January / 1} + days{change.day};
      break;
    case Kind::month_week_day: {
      const std::chrono::month month{static_cast<unsigned>(change.month)};
      const std::chrono::weekday weekday{static_cast<unsigned>(change.day)};
      // Week 5 stands for the last such weekday of the month, which may be only the fourth one.
      day = change.week == 5
                ? std::chrono::sys_days{year / month / weekday[std::chrono::last]}
                : std::chrono::sys_days{year / month / weekday[static_cast<unsigned>(change.week)]};
      break;
    }
  }
  // The change is written in the local time that holds just before it, so that offset is
  // subtracted to reach UTC. For "M3.2.0/2" in 2026 at -18000, March 8 00:00 + 7200 + 18000 is
  // 07:00 UTC.
  return std::chrono::duration_cast<seconds>(day.time_since_epoch()).count() + change.time - offset;
}

// ---- TZif files -----------------------------------------------------------------------

std::int64_t read_be(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
  }
  // Narrowing first restores the sign of a four-byte value: FF FF B9 B0 becomes -18000 instead of
  // 4294949296.
  if (width == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  return static_cast<std::int64_t>(value);
}

struct Counts {
  std::size_t isut = 0, isstd = 0, leap = 0, time = 0, type = 0, chars = 0;
  // The size of the data block that follows the header, for times of `width` bytes.
  std::size_t block(std::size_t width) const {
    // A transition takes its time plus a one-byte type index, a time type six bytes, a leap record
    // its time plus four. With width 8, two transitions, two types and eight characters make 16 +
    // 2 + 12 + 8 = 38 bytes.
    return time * width + time + type * 6 + chars + leap * (width + 4) + isstd + isut;
  }
};

std::optional<Counts> read_header(std::string_view bytes, std::size_t at) {
  if (bytes.size() < at + 44 || bytes.substr(at, 4) != "TZif") return std::nullopt;
  Counts c;
  std::size_t* fields[] = {&c.isut, &c.isstd, &c.leap, &c.time, &c.type, &c.chars};
  for (std::size_t i = 0; i < 6; ++i) {
    const std::int64_t n = read_be(bytes, at + 20 + 4 * i, 4);
    // The cap bounds the block size and the memory reserved from it before the data itself has
    // been checked.
    if (n < 0 || n > 100'000) return std::nullopt;
    *fields[i] = static_cast<std::size_t>(n);
  }
  // At least one type is required because Zone::offset_at() falls back to offsets_.front().
  if (c.type == 0) return std::nullopt;
  return c;
}

std::mutex& source_mutex() {
  static std::mutex mutex;
  return mutex;
}
// Hands out a reference to the shared object, so callers must hold source_mutex() for as long as
// they use it.
ZoneSource& current_source() {
  static ZoneSource source;
  return source;
}
ZoneSource source_now() {
  std::lock_guard lock(source_mutex());
  return current_source();
}

// The error_code overload does not throw; a missing or unreadable path simply counts as not
// regular.
bool is_regular(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// The zone name in a path below a zoneinfo folder: what follows "zoneinfo/",
// without the "posix/" or "right/" variant folder.
std::optional<std::string> name_below_zoneinfo(const std::string& path) {
  // Only the part after the last marker matters, so relative link targets work too:
  // "../usr/share/zoneinfo/posix/Europe/Berlin" gives "Europe/Berlin".
  const std::string marker = "zoneinfo/";
  const std::size_t at = path.rfind(marker);
  if (at == std::string::npos) return std::nullopt;
  std::string name = path.substr(at + marker.size());
  for (const std::string variant : {"posix/", "right/"}) {
    if (name.starts_with(variant)) name.erase(0, variant.size());
  }
  if (!valid_zone(name)) return std::nullopt;
  return name;
}

// Accepts a zone name, with or without a leading ':', or an absolute path below the zoneinfo
// folder. A rule text such as "EST5EDT,M3.2.0,M11.1.0" fails valid_zone() on its ',' and '.', and
// the search moves on to the next place.
std::optional<std::string> zone_from_tz(const ZoneSource& source) {
  const core::env::Env& env = source.env != nullptr ? *source.env : core::env::system_env();
  std::optional<std::string> tz = env.get("TZ");
  if (!tz || tz->empty()) return std::nullopt;
  std::string name = tz->front() == ':' ? tz->substr(1) : *tz;
  if (!name.empty() && name.front() == '/') {
    const std::string prefix = source.zoneinfo.string() + "/";
    if (!name.starts_with(prefix)) return std::nullopt;
    name.erase(0, prefix.size());
  }
  if (!valid_zone(name)) return std::nullopt;
  if (!is_regular(source.zoneinfo / name)) return std::nullopt;
  return name;
}

std::optional<std::string> zone_from_localtime(const ZoneSource& source) {
  std::error_code error;
  const std::filesystem::path target = std::filesystem::read_symlink(source.localtime, error);
  // A localtime that is a plain file rather than a link ends here and yields no name;
  // local_rules() can still read its contents.
  if (error) return std::nullopt;
  return name_below_zoneinfo(target.string());
}

std::optional<std::string> zone_from_timezone_file(const ZoneSource& source) {
  core::InFile file(source.timezone);
  std::string line;
  if (!file || !std::getline(file, line)) return std::nullopt;
  // Trims both ends, including the '\r' of a CRLF line. Only the first line counts, and a blank
  // one yields nothing.
  const std::size_t begin = line.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return std::nullopt;
  line = line.substr(begin, line.find_last_not_of(" \t\r") + 1 - begin);
  if (!valid_zone(line)) return std::nullopt;
  return line;
}

}  // namespace

// Accepts the whole text or nothing. "EST5EDT" gives a standard offset of -18000 and a daylight
// offset of -14400.
std::optional<PosixRule> PosixRule::parse(std::string_view text) {
  Reader in(text);
  PosixRule rule;
  if (!in.name()) return std::nullopt;
  const auto standard = in.clock_time(24);
  if (!standard) return std::nullopt;
  rule.standard_offset = -*standard;  // POSIX counts west of UTC as positive
  // Without a second name daylight_offset stays empty, which offset_at() takes as no daylight time
  // at all.
  if (in.done()) return rule;
  if (!in.name()) return std::nullopt;
  // One hour ahead of standard time, unless the text gives its own daylight offset.
  rule.daylight_offset = rule.standard_offset + 3600;
  if (in.peek() != ',' && !in.done()) {
    const auto daylight = in.clock_time(24);
    if (!daylight) return std::nullopt;
    rule.daylight_offset = -*daylight;
  }
  if (in.done()) {
    // No dates: the rule that POSIX names as the default.
    rule.start = {.kind = Change::Kind::month_week_day, .day = 0, .month = 3, .week = 2};
    rule.end = {.kind = Change::Kind::month_week_day, .day = 0, .month = 11, .week = 1};
    return rule;
  }
  if (!in.take(',')) return std::nullopt;
  const auto start = read_change(in);
  if (!start || !in.take(',')) return std::nullopt;
  const auto end = read_change(in);
  // Trailing characters refuse the whole rule.
  if (!end || !in.done()) return std::nullopt;
  rule.start = *start;
  rule.end = *end;
  return rule;
}

std::int32_t PosixRule::offset_at(Instant instant) const {
  if (!daylight_offset) return standard_offset;
  const std::int64_t t = instant.time_since_epoch().count();
  const auto local_day =
      std::chrono::floor<days>(std::chrono::sys_seconds{seconds{t + standard_offset}});
  // The year is taken from local standard time, because around New Year the UTC year can differ
  // from the one whose changes apply.
  const std::chrono::year year = std::chrono::year_month_day{local_day}.year();
  const std::int64_t begins = change_instant(start, year, standard_offset);
  // Daylight time is still in force when it ends, so this change is read at the daylight offset,
  // unlike the start.
  const std::int64_t ends = change_instant(end, year, *daylight_offset);
  // South of the equator daylight time usually starts late in the year and ends early in the next.
  // Then begins is after ends, and daylight time is everything outside the span between them.
  const bool daylight = begins < ends ? (t >= begins && t < ends) : (t < ends || t >= begins);
  return daylight ? *daylight_offset : standard_offset;
}

Zone Zone::fixed(std::int32_t offset_seconds) {
  Zone zone;
  zone.offsets_.push_back(offset_seconds);
  return zone;
}

// Walks the file with a running position: header, then transition times, type indexes and time
// types. The remaining tables are skipped to reach the footer.
Result<Zone> Zone::from_tzif(std::string_view bytes) {
  const auto first = read_header(bytes, 0);
  if (!first) return std::unexpected("not a TZif file");
  const char version = bytes[4];
  std::size_t at = 44;
  std::size_t width = 4;
  Counts counts = *first;
  if (version != '\0') {
    // Version 2 and later repeat the data with 64-bit times after the first block.
    at += first->block(4);
    const auto second = read_header(bytes, at);
    if (!second) return std::unexpected("TZif file is cut short");
    counts = *second;
    at += 44;
    width = 8;
  }
  // Covers the entire block at once, so the loops below read without checks of their own.
  if (bytes.size() < at + counts.block(width)) return std::unexpected("TZif file is cut short");

  Zone zone;
  zone.transitions_.reserve(counts.time);
  for (std::size_t i = 0; i < counts.time; ++i) {
    zone.transitions_.push_back(read_be(bytes, at + i * width, width));
  }
  at += counts.time * width;
  for (std::size_t i = 0; i < counts.time; ++i) {
    const auto type = static_cast<std::uint8_t>(bytes[at + i]);
    // Checked here because offset_at() uses the stored index on offsets_ without a check.
    if (type >= counts.type) return std::unexpected("TZif transition names no time type");
    zone.type_of_.push_back(type);
  }
  at += counts.time;
  for (std::size_t i = 0; i < counts.type; ++i) {
    // Only the first four bytes of each six-byte type, its UTC offset, are kept.
    zone.offsets_.push_back(static_cast<std::int32_t>(read_be(bytes, at + i * 6, 4)));
  }
  // offset_at() searches by bisection, which needs ascending times.
  if (!std::is_sorted(zone.transitions_.begin(), zone.transitions_.end())) {
    return std::unexpected("TZif transitions are out of order");
  }
  // The position has already passed the times and their type indexes, width + 1 bytes per
  // transition; this adds the rest of the block.
  at += counts.block(width) - counts.time * (width + 1);

  if (width == 8 && at < bytes.size() && bytes[at] == '\n') {
    const std::size_t close = bytes.find('\n', at + 1);
    if (close != std::string_view::npos && close > at + 1) {
      // A footer that does not parse leaves footer_ empty and is no error; the last transition's
      // offset then holds from there on.
      zone.footer_ = PosixRule::parse(bytes.substr(at + 1, close - at - 1));
    }
  }
  return zone;
}

std::int32_t Zone::offset_at(Instant instant) const {
  const std::int64_t t = instant.time_since_epoch().count();
  if (transitions_.empty() || t < transitions_.front()) {
    // With no transitions the footer governs all time. Before the first transition the first time
    // type applies.
    if (transitions_.empty() && footer_) return footer_->offset_at(instant);
    return offsets_.front();
  }
  // upper_bound finds the first transition after t, so an instant equal to a transition already
  // has the new offset. The entry before it is in force, and exists because t is not before the
  // first.
  const auto after = std::upper_bound(transitions_.begin(), transitions_.end(), t);
  if (after == transitions_.end() && footer_) return footer_->offset_at(instant);
  return offsets_[type_of_[static_cast<std::size_t>(after - transitions_.begin()) - 1]];
}

std::vector<std::int32_t> Zone::offsets_at_local(WallSeconds wall) const {
  // Every offset that can apply within a day of the reading, then those under
  // which the reading maps back to an instant that has that very offset.
  const Instant as_utc{wall.time_since_epoch()};
  std::vector<std::int32_t> candidates{offset_at(as_utc - days{1}), offset_at(as_utc),
                                       offset_at(as_utc + days{1})};
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  std::vector<std::int32_t> fitting;
  for (const std::int32_t offset : candidates) {
    // In New York on 2026-03-08, 02:30 is skipped: -18000 leads to 07:30 UTC, where -14400 holds,
    // and -14400 leads to 06:30 UTC, where -18000 holds, so the result is empty. On 2026-11-01,
    // 01:30 occurs twice and both fit, -18000 first.
    if (offset_at(as_utc - seconds{offset}) == offset) fitting.push_back(offset);
  }
  return fitting;
}

Result<Zone> load_zone(const std::filesystem::path& path) {
  core::InFile file(path, std::ios::binary);
  if (!file) return std::unexpected("cannot open " + path.string());
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  auto zone = Zone::from_tzif(bytes);
  // The path is put in front, since from_tzif() sees only bytes and cannot name the file.
  if (!zone) return std::unexpected(path.string() + ": " + zone.error());
  return zone;
}

// Takes effect for later calls; a lookup already running keeps the copy it took.
void set_zone_source(ZoneSource source) {
  std::lock_guard lock(source_mutex());
  current_source() = std::move(source);
}

std::string local_zone() { return local_zone(source_now()); }

// The first place that gives a name wins, and "UTC" is the answer when none does. The name from
// the timezone file is checked for its characters only, not for a matching zone file.
std::string local_zone(const ZoneSource& source) {
  if (auto name = zone_from_tz(source)) return *name;
  if (auto name = zone_from_localtime(source)) return *name;
  if (auto name = zone_from_timezone_file(source)) return *name;
  return "UTC";
}

Zone local_rules() { return local_rules(source_now()); }

// Prefers the named file in the zoneinfo folder, then the contents of localtime itself, and asks
// the timezone file only when no name was found before. A file that fails to load is passed over,
// so the caller gets a usable Zone, at worst UTC.
Zone local_rules(const ZoneSource& source) {
  std::optional<std::string> name = zone_from_tz(source);
  if (!name) name = zone_from_localtime(source);
  if (name) {
    if (auto zone = load_zone(source.zoneinfo / *name)) return std::move(*zone);
  }
  if (auto zone = load_zone(source.localtime)) return std::move(*zone);
  if (!name) name = zone_from_timezone_file(source);
  if (name) {
    if (auto zone = load_zone(source.zoneinfo / *name)) return std::move(*zone);
  }
  return Zone::fixed(0);
}

// Digits and signs are needed for names such as "Etc/GMT+5". Explicit ranges keep the test
// independent of the locale.
bool valid_zone(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
           c == '_' || c == '+' || c == '-';
  });
}

}  // namespace mcp_server::calendar
