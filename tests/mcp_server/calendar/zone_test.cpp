// Zone rules from TZif files and POSIX TZ texts, the offsets of local readings
// in gaps and overlaps, the name of this computer's zone, and the check of a
// client's zone name.
#include "mcp_server/calendar/zone.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"

namespace {

namespace cal = mcp_server::calendar;
using std::chrono::sys_days;
using namespace std::chrono_literals;

// Offsets are in seconds east of UTC, so zones west of it are negative.
constexpr std::int32_t hour = 3600;

cal::Instant utc(std::chrono::year_month_day day, std::chrono::seconds time) {
  return cal::Instant{sys_days{day}.time_since_epoch() + time};
}
// Same arithmetic as utc(), but the result is a clock reading without a zone. The separate types
// keep a local reading from being passed where an instant is needed.
cal::WallSeconds wall(std::chrono::year_month_day day, std::chrono::seconds time) {
  return cal::WallSeconds{sys_days{day}.time_since_epoch() + time};
}

// Writes the lowest width bytes, highest first, as TZif stores its numbers: 3600 in four bytes
// becomes 00 00 0E 10. Negative values come out in two's complement.
void put_be(std::string& out, std::int64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// A version 2 TZif file: an empty version 1 block, then the transitions, one
// local time type per offset, and the footer.
std::string tzif(const std::vector<std::int64_t>& transitions, const std::vector<int>& types,
                 const std::vector<std::int32_t>& offsets, const std::string& footer) {
  // A header has 44 bytes: magic and version (5), reserved zeros (15) and six four-byte counts.
  // The first three counts, for the UT and standard indicators and the leap seconds, are zero
  // here. Then come transitions, types and designation bytes.
  auto header = [](std::size_t times, std::size_t type_count) {
    std::string h = "TZif2";
    h += std::string(15, '\0');
    for (const std::size_t n :
         {std::size_t{0}, std::size_t{0}, std::size_t{0}, times, type_count, std::size_t{1}}) {
      put_be(h, static_cast<std::int64_t>(n), 4);
    }
    return h;
  };
  // A reader finds the version 2 block by skipping the first one according to its counts. The
  // seven bytes added below must therefore match the one type and one designation byte announced
  // here.
  std::string out = header(0, 1);
  out += std::string(6, '\0') + std::string(1, '\0');  // one type, one designation byte
  out += header(transitions.size(), offsets.size());
  // Times take eight bytes in the version 2 block. All times come first, then all type indexes, so
  // the two lists need the same length.
  for (const std::int64_t t : transitions) put_be(out, t, 8);
  for (const int type : types) out += static_cast<char>(type);
  // Each type is a four-byte offset, a daylight flag and an index into the designations. The last
  // two stay zero, as these tests look at offsets only.
  for (const std::int32_t offset : offsets) {
    put_be(out, offset, 4);
    out += std::string(2, '\0');
  }
  out += '\0';
  // The footer stands between two newlines, so an empty one still leaves both.
  out += "\n" + footer + "\n";
  return out;
}

// Reads the computer's own zone files, so the tests using it need them installed. If loading
// fails, the failure is recorded and UTC stands in, so that no empty result is dereferenced.
cal::Zone system_zone(const std::string& name) {
  auto zone = cal::load_zone(std::filesystem::path("/usr/share/zoneinfo") / name);
  EXPECT_TRUE(zone.has_value()) << zone.error();
  return zone ? *zone : cal::Zone::fixed(0);
}

TEST(calendar_zone, tzif_transitions_choose_the_offset_before_between_and_after) {
  // +1 h until 2000-01-01T00:00Z, +2 h until 2010-01-01T00:00Z, then +3 h; no footer.
  const std::int64_t y2000 = 946'684'800;
  const std::int64_t y2010 = 1'262'304'000;
  // The types 1 and 2 belong to the two transitions. Type 0 is named by neither and covers the
  // time before the first.
  const auto zone =
      cal::Zone::from_tzif(tzif({y2000, y2010}, {1, 2}, {hour, 2 * hour, 3 * hour}, ""));
  ASSERT_TRUE(zone.has_value()) << zone.error();
  struct Case {
    std::int64_t at;
    std::int32_t offset;
  };
  // Each transition is tested one second before and exactly on it: the new offset already holds at
  // the transition second itself. The last case lies over twelve years past the final transition
  // and shows that, without a footer, the last offset stays.
  for (const Case c :
       {Case{0, hour}, Case{y2000 - 1, hour}, Case{y2000, 2 * hour}, Case{y2010 - 1, 2 * hour},
        Case{y2010, 3 * hour}, Case{y2010 + 400'000'000, 3 * hour}}) {
    EXPECT_EQ(zone->offset_at(cal::Instant{std::chrono::seconds{c.at}}), c.offset) << c.at;
  }
}

TEST(calendar_zone, footer_rules_give_daylight_time_north_and_south) {
  struct Case {
    const char* footer;
    cal::Instant at;
    std::int32_t offset;
  };
  // POSIX offsets count westward, so CET-1 is one hour east of UTC. M3.5.0 is the last Sunday of
  // March, at 02:00 unless a time is given. Both times are local to the offset in force before the
  // change: 02:00 at +1 h and 03:00 at +2 h are each 01:00 UTC.
  const char* central = "CET-1CEST,M3.5.0,M10.5.0/3";
  // Daylight time ends at 03:00 on the first Sunday of April at +11 h. In 2045 that is April 2, so
  // in UTC the change falls at 16:00 on April 1.
  const char* sydney = "AEST-10AEDT,M10.1.0,M4.1.0/3";
  // In the XYZ cases the change is at local midnight at +2 h, which is 22:00 UTC on the day
  // before. J60 is March 1 in every year, so in 2044 it takes effect at 22:00 UTC on February 29.
  // The zero-based 59 is February 29 in a leap year and takes effect a day earlier.
  const std::vector<Case> cases{
      // Last Sunday of March 2040 is the 25th: daylight time from 01:00 UTC.
      {central, utc(2040y / 3 / 25, 0h + 59min + 59s), hour},
      {central, utc(2040y / 3 / 25, 1h), 2 * hour},
      // Last Sunday of October 2040 is the 28th: back at 01:00 UTC.
      {central, utc(2040y / 10 / 28, 0h + 59min + 59s), 2 * hour},
      {central, utc(2040y / 10 / 28, 1h), hour},
      {central, utc(2040y / 12 / 31, 23h), hour},
      // The southern rule spans the turn of the year.
      {sydney, utc(2045y / 1 / 15, 2h), 11 * hour},
      {sydney, utc(2045y / 4 / 1, 15h + 59min + 59s), 11 * hour},
      {sydney, utc(2045y / 4 / 1, 16h), 10 * hour},
      {sydney, utc(2045y / 6 / 15, 2h), 10 * hour},
      {sydney, utc(2045y / 9 / 30, 16h), 11 * hour},
      {"UTC0", utc(2045y / 6 / 15, 2h), 0},
      {"<+0330>-3:30", utc(2045y / 6 / 15, 2h), 3 * hour + 1800},
      // No dates: the POSIX default rule (second Sunday of March to first of November).
      {"EST5EDT", utc(2041y / 7 / 1, 12h), -4 * hour},
      {"EST5EDT", utc(2041y / 12 / 1, 12h), -5 * hour},
      // Negative daylight saving: "winter time" one hour behind standard.
      {"IST-1GMT0,M10.5.0,M3.5.0/1", utc(2041y / 1 / 10, 12h), 0},
      {"IST-1GMT0,M10.5.0,M3.5.0/1", utc(2041y / 7 / 10, 12h), hour},
      // Jn never counts February 29; a zero-based day does.
      {"XYZ-2ABC,J60/0,300", utc(2044y / 2 / 29, 21h), 2 * hour},
      {"XYZ-2ABC,J60/0,300", utc(2044y / 3 / 1, 0h), 3 * hour},
      {"XYZ-2ABC,59/0,300", utc(2044y / 2 / 29, 21h), 3 * hour},
  };
  for (const Case& c : cases) {
    // Without transitions the footer alone decides. The single type has offset 0, so an expected
    // offset other than 0 shows that the rule was used.
    const auto zone = cal::Zone::from_tzif(tzif({}, {}, {0}, c.footer));
    ASSERT_TRUE(zone.has_value()) << zone.error();
    EXPECT_EQ(zone->offset_at(c.at), c.offset)
        << c.footer << " at " << c.at.time_since_epoch().count();
  }
}

TEST(calendar_zone, posix_texts_that_are_not_rules_are_refused) {
  // In turn: no text, a name under three letters, no offset, month 13, a start without an end,
  // week 6, day J0 although Jn starts at 1, and an offset beyond 24 hours. Leaving out both dates
  // is allowed, as EST5EDT shows above; leaving out one is not.
  for (const char* text : {"", "AB1", "CET", "CET-1CEST,M13.1.0,M10.5.0", "CET-1CEST,M3.5.0",
                           "CET-1CEST,M3.6.0,M10.5.0", "CET-1CEST,J0,J10", "CET-25"}) {
    EXPECT_FALSE(cal::PosixRule::parse(text).has_value()) << text;
  }
}

TEST(calendar_zone, broken_tzif_files_are_refused) {
  const std::string good = tzif({100}, {0}, {hour}, "");
  // The transition names type 5, but the file has only one type, so following the index would read
  // past the list.
  std::string bad_type = tzif({100}, {5}, {hour}, "");
  // The second text is long enough for a header, so only its magic is wrong. Cutting 12 bytes
  // removes the newlines, the designation byte, the type and its index, and two bytes of the
  // transition time, so the file ends inside a number.
  for (const std::string& bytes :
       {std::string("TZ"), std::string("NotTZifatall") + std::string(40, '\0'),
        good.substr(0, good.size() - 12), bad_type}) {
    EXPECT_FALSE(cal::Zone::from_tzif(bytes).has_value());
  }
  EXPECT_FALSE(cal::load_zone("/nonexistent/zone").has_value());
}

TEST(calendar_zone, local_readings_in_gaps_and_overlaps_have_no_single_offset) {
  struct Case {
    const char* zone;
    cal::WallSeconds reading;
    std::vector<std::int32_t> offsets;
  };
  // A gap gives an empty list and an overlap gives both offsets, the smaller first. The smaller
  // offset is the later instant: 02:30 in Berlin on October 25 is 01:30 UTC at +1 h but 00:30 UTC
  // at +2 h. Callers that want the first occurrence need the last element.
  const std::vector<Case> cases{
      {"Europe/Berlin", wall(2026y / 7 / 1, 12h), {2 * hour}},
      {"Europe/Berlin", wall(2026y / 3 / 29, 1h + 59min), {hour}},
      {"Europe/Berlin", wall(2026y / 3 / 29, 2h + 30min), {}},
      {"Europe/Berlin", wall(2026y / 3 / 29, 3h), {2 * hour}},
      {"Europe/Berlin", wall(2026y / 10 / 25, 2h + 30min), {hour, 2 * hour}},
      {"Europe/Berlin", wall(2026y / 10 / 25, 3h), {hour}},
      // Beyond the file's last transition the footer rule decides.
      {"Europe/Berlin", wall(2040y / 3 / 25, 2h + 30min), {}},
      {"Europe/Berlin", wall(2040y / 10 / 28, 2h + 30min), {hour, 2 * hour}},
      {"America/New_York", wall(2026y / 3 / 8, 2h + 30min), {}},
      {"America/New_York", wall(2026y / 11 / 1, 1h + 30min), {-5 * hour, -4 * hour}},
      // Half-hour shifts.
      {"Australia/Lord_Howe", wall(2026y / 10 / 4, 2h + 15min), {}},
      {"Australia/Lord_Howe", wall(2026y / 4 / 5, 1h + 45min), {10 * hour + 1800, 11 * hour}},
      {"Asia/Kolkata", wall(2026y / 12 / 3, 15h), {5 * hour + 1800}},
      {"UTC", wall(2026y / 12 / 3, 15h), {0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(system_zone(c.zone).offsets_at_local(c.reading), c.offsets)
        << c.zone << " " << c.reading.time_since_epoch().count();
  }
}

// A fake system: a zoneinfo folder with a few zones, /etc/localtime and
// /etc/timezone stand-ins, and TZ.
struct FakeSystem {
  test_support::TempDir dir{"bv-zone"};
  core::env::FakeEnv env;
  FakeSystem() {
    for (const char* name : {"Europe/Berlin", "Asia/Karachi", "Asia/Tokyo"}) {
      // Each zone is stored twice, directly and below posix, so that a link can lead into a
      // variant folder.
      for (const char* below : {"", "posix/"}) {
        const auto to = dir.path() / "zoneinfo" / below / name;
        std::filesystem::create_directories(to.parent_path());
        std::filesystem::copy_file(std::filesystem::path("/usr/share/zoneinfo") / name, to);
      }
    }
    // Left empty: a test adds only the files its case needs.
    std::filesystem::create_directories(dir.path() / "etc");
  }
  // The result points at env, so it must not outlive this object.
  cal::ZoneSource source() const {
    return {.env = &env,
            .zoneinfo = dir.path() / "zoneinfo",
            .localtime = dir.path() / "etc" / "localtime",
            .timezone = dir.path() / "etc" / "timezone"};
  }
  // The target is stored as given and need not exist. A relative one is resolved from etc, so
  // ../zoneinfo/Asia/Tokyo leads into the fake zoneinfo folder.
  void link_localtime(const std::string& target) {
    std::filesystem::create_symlink(target, dir.path() / "etc" / "localtime");
  }
};

TEST(calendar_zone, local_zone_is_read_from_tz_then_localtime_then_timezone) {
  struct Case {
    const char* label;
    std::optional<std::string> tz;
    std::optional<std::string> link;
    std::optional<std::string> timezone_file;
    std::string name;
    std::int32_t july_offset;
  };
  // Where two sources are set, the expected name shows which one wins. A TZ value that matches no
  // zone file is passed over, not treated as an error. The posix folder is dropped from the name,
  // white space around the timezone file's text is trimmed, and UTC is the last resort.
  const std::vector<Case> cases{
      {"TZ with colon", ":Asia/Karachi", "../zoneinfo/Asia/Tokyo", std::nullopt, "Asia/Karachi",
       5 * hour},
      {"TZ without colon", "Asia/Karachi", std::nullopt, std::nullopt, "Asia/Karachi", 5 * hour},
      {"TZ naming no zone file", "CET-1CEST", "../zoneinfo/Asia/Tokyo", std::nullopt, "Asia/Tokyo",
       9 * hour},
      {"link into a variant folder", std::nullopt, "../zoneinfo/posix/Europe/Berlin", std::nullopt,
       "Europe/Berlin", 2 * hour},
      {"link outside zoneinfo", std::nullopt, "/nowhere/localtime", "Asia/Tokyo\n", "Asia/Tokyo",
       9 * hour},
      {"timezone file alone", std::nullopt, std::nullopt, "  Europe/Berlin  \n", "Europe/Berlin",
       2 * hour},
      {"nothing readable", std::nullopt, std::nullopt, std::nullopt, "UTC", 0},
      {"timezone file with a bad name", std::nullopt, std::nullopt, "Not a zone\n", "UTC", 0},
  };
  for (const Case& c : cases) {
    // A new system for each case, so that no link or file of an earlier one is found.
    FakeSystem system;
    if (c.tz) system.env.set("TZ", *c.tz);
    if (c.link) system.link_localtime(*c.link);
    if (c.timezone_file)
      test_support::write_file(system.dir.path() / "etc" / "timezone", *c.timezone_file);
    EXPECT_EQ(cal::local_zone(system.source()), c.name) << c.label;
    // Name and rules come from separate calls, so both are checked for every source.
    EXPECT_EQ(cal::local_rules(system.source()).offset_at(utc(2026y / 7 / 1, 12h)), c.july_offset)
        << c.label;
  }
}

TEST(calendar_zone, local_rules_read_a_localtime_file_that_is_no_link) {
  FakeSystem system;
  std::filesystem::copy_file(system.dir.path() / "zoneinfo" / "Asia/Tokyo",
                             system.dir.path() / "etc" / "localtime");
  // A plain copy does not tell its zone's name, so the name falls back to UTC while the rules
  // still come from the file's bytes. Rules looked up by that name would be nine hours off.
  EXPECT_EQ(cal::local_zone(system.source()), "UTC");
  EXPECT_EQ(cal::local_rules(system.source()).offset_at(utc(2026y / 7 / 1, 12h)), 9 * hour);
}

TEST(calendar_zone, zone_names_are_checked_for_form_only) {
  struct Case {
    std::string name;
    bool valid;
  };
  // A well-formed name passes even if no such zone exists, so a caller still has to handle a
  // failed lookup. The limit is 64 characters, and a trailing newline is refused, not trimmed.
  const std::vector<Case> cases{
      {"Asia/Karachi", true},
      {"Etc/GMT+5", true},
      {"America/Argentina/Buenos_Aires", true},
      {"Nowhere/Atlantis", true},
      {std::string(64, 'a'), true},
      {"", false},
      {std::string(65, 'a'), false},
      {"Asia/Kara chi", false},
      {"Europe/Z\xc3\xbcrich", false},
      {"Asia/Karachi\n", false},
      {"../etc/passwd", false},
  };
  for (const Case& c : cases) EXPECT_EQ(cal::valid_zone(c.name), c.valid) << c.name;
}

}  // namespace
