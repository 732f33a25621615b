// Event times as clients write them: the accepted forms, local times resolved
// with this computer's rules (gaps and overlaps refused), the Google and display
// forms, and the length from start to end.
#include "mcp_server/calendar/event_time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace cal = mcp_server::calendar;

// Loads a zone from the system's zoneinfo directory. A failed load marks the test as failed but
// still returns a fixed zero offset, so the caller goes on without reading an empty result.
cal::Zone zone(const char* name) {
  auto loaded = cal::load_zone(std::string("/usr/share/zoneinfo/") + name);
  EXPECT_TRUE(loaded.has_value()) << loaded.error();
  return loaded ? *loaded : cal::Zone::fixed(0);
}

// An empty `google` means that the text must be refused. The flag matters just for texts without
// an offset: true keeps the written clock time, false resolves it with Berlin's rules into an
// instant.
TEST(calendar_event_time, texts_parse_into_their_google_form_or_nothing) {
  const cal::Zone berlin = zone("Europe/Berlin");
  struct Case {
    std::string text;
    bool keep_wall_clock;
    std::optional<std::string> google;  // nothing: no EventTime
  };
  // Fractions come out in groups of three digits: .5 becomes .500, .000123 stays as it is, and
  // .000 disappears. Local times may have a space in place of the T only when they have no
  // seconds.
  const std::vector<Case> cases{
      // With an offset, whatever the flag.
      {"2026-12-03T15:00:00Z", false, "2026-12-03T15:00:00+00:00"},
      {"2026-12-03T15:00:00z", true, "2026-12-03T15:00:00+00:00"},
      {"2026-12-03T15:00:00+05:00", true, "2026-12-03T15:00:00+05:00"},
      {"2026-12-03t15:00:00-03:30", false, "2026-12-03T15:00:00-03:30"},
      {" \t2026-12-03T15:00:00.5+05:00\u3000", false, "2026-12-03T15:00:00.500+05:00"},
      {"2026-12-03T15:00:00.000123Z", false, "2026-12-03T15:00:00.000123+00:00"},
      {"2026-12-03T15:00:00.123456789Z", false, "2026-12-03T15:00:00.123456789+00:00"},
      {"2026-12-03T15:00:00.000Z", false, "2026-12-03T15:00:00+00:00"},
      // Kept as wall clocks for the event's zone.
      {"2026-12-03T15:00", true, "2026-12-03T15:00:00"},
      {"2026-12-03T15:00:30", true, "2026-12-03T15:00:30"},
      {"2026-12-03 15:00", true, "2026-12-03T15:00:00"},
      {"2026-03-29T02:30", true, "2026-03-29T02:30:00"},  // a gap here, but not our zone's concern
      // Resolved with this computer's rules (Berlin).
      {"2026-12-03T15:00", false, "2026-12-03T15:00:00+01:00"},
      {"2026-07-03 15:00", false, "2026-07-03T15:00:00+02:00"},
      {"2026-03-29T02:30", false, std::nullopt},  // clocks go forward
      {"2026-10-25T02:30", false, std::nullopt},  // the hour repeats
      {"2026-10-25T03:00", false, "2026-10-25T03:00:00+01:00"},
      // Forms that are not accepted.
      {"2026-12-03T15:00+05:00", false, std::nullopt},
      {"2026-12-03", true, std::nullopt},
      {"2026-12-03 15:00:30", true, std::nullopt},
      {"2026-12-03T15:00:00.5", true, std::nullopt},
      {"2026-12-03T15:00:00.Z", false, std::nullopt},
      {"2026-12-03T15:00:00+5:00", false, std::nullopt},
      {"2026-12-03T24:00", true, std::nullopt},
      {"2026-02-29T10:00", true, std::nullopt},
      {"2026-12-03T15:60:00Z", false, std::nullopt},
      {"2026-12-3T15:00", true, std::nullopt},
      {"tomorrow at 3", true, std::nullopt},
      {"", true, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto parsed = cal::EventTime::parse(c.text, c.keep_wall_clock, berlin);
    // Stops at the first text whose acceptance differs from the table. After it, a parsed value
    // implies an expected one, so reading `*c.google` below is valid.
    ASSERT_EQ(parsed.has_value(), c.google.has_value()) << "[" << c.text << "]";
    if (parsed) {
      EXPECT_EQ(parsed->for_google(), *c.google) << c.text;
    }
  }
}

TEST(calendar_event_time, the_offset_form_keeps_the_instant_and_its_offset) {
  // The zone passed in has offset zero, so the five hours found below can come only from the text.
  const auto parsed =
      cal::EventTime::parse("2026-12-03T15:00:00+05:00", false, cal::Zone::fixed(0));
  ASSERT_TRUE(parsed.has_value());
  const auto* at = std::get_if<cal::EventTime::Offset>(&parsed->value());
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(at->offset, 5 * 3600);
  // 15:00 at +05:00 is 15 - 5 = 10:00 UTC. The instant and the offset are held side by side, which
  // lets the Google form repeat the offset as written.
  EXPECT_EQ(at->utc.time_since_epoch().count(), 1'796'292'000);  // 2026-12-03T10:00:00Z
}

TEST(calendar_event_time, shown_forms_use_the_local_zone_or_name_the_events_zone) {
  const cal::Zone karachi = zone("Asia/Karachi");
  struct Case {
    std::string text;
    bool keep_wall_clock;
    std::string shown;
  };
  // Seconds are cut, not rounded: 09:05:59 is shown as 09:05. In the last case 23:30 at -05:00 is
  // 04:30 UTC on the next day, and Karachi's five hours make it 09:30 on 1 January.
  const std::vector<Case> cases{
      {"2026-12-03 15:00", true, "Thu 03 Dec, 15:00 (Asia/Karachi)"},
      {"2026-01-05T09:05:59", true, "Mon 05 Jan, 09:05 (Asia/Karachi)"},
      // An instant is shown in local time and never names a zone.
      {"2026-12-03T10:00:00Z", false, "Thu 03 Dec, 15:00"},
      {"2026-12-31T23:30:00-05:00", false, "Fri 01 Jan, 09:30"},
  };
  for (const Case& c : cases) {
    const auto parsed = cal::EventTime::parse(c.text, c.keep_wall_clock, karachi);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    // The first argument names the event's zone and the second is the local zone. Both are Karachi
    // here, so a kept wall clock names its zone even when that is the local one.
    EXPECT_EQ(parsed->shown("Asia/Karachi", karachi), c.shown) << c.text;
  }
}

TEST(calendar_event_time, until_measures_instants_or_wall_clocks_of_one_kind) {
  const cal::Zone berlin = zone("Europe/Berlin");
  auto at = [&](const char* text, bool keep) {
    auto parsed = cal::EventTime::parse(text, keep, berlin);
    EXPECT_TRUE(parsed.has_value()) << text;
    return *parsed;
  };
  struct Case {
    cal::EventTime start;
    cal::EventTime end;
    std::optional<cal::Span> span;
  };
  // A span is whole seconds plus nanoseconds that count upwards, also when it is negative: from
  // 01.25 to 00.75 is -0.5 s, held as -1 s and 500,000,000 ns. The last two cases mix an instant
  // with a wall clock, which have no common measure, so the answer is empty in either order.
  const std::vector<Case> cases{
      {at("2026-12-03T15:00:00+05:00", false), at("2026-12-03T11:00:00Z", false),
       cal::Span{3600, 0}},
      {at("2026-12-03T11:00:00Z", false), at("2026-12-03T15:00:00+05:00", false),
       cal::Span{-3600, 0}},
      {at("2026-12-03T11:00:00.75Z", false), at("2026-12-03T11:00:01.25Z", false),
       cal::Span{0, 500'000'000}},
      {at("2026-12-03T11:00:01.25Z", false), at("2026-12-03T11:00:00.75Z", false),
       cal::Span{-1, 500'000'000}},
      // Wall clocks: the change of offset in between is not counted.
      {at("2026-10-25T01:00", true), at("2026-10-25T04:00", true), cal::Span{3 * 3600, 0}},
      // Resolved local times are instants: that night has an hour more.
      {at("2026-10-25T01:00", false), at("2026-10-25T04:00", false), cal::Span{4 * 3600, 0}},
      {at("2026-12-03T15:00:00Z", true), at("2026-12-03T16:00", true), std::nullopt},
      {at("2026-12-03T15:00", true), at("2026-12-03T16:00:00Z", true), std::nullopt},
  };
  for (const Case& c : cases) {
    // For the resolved October night, 01:00+02:00 is 23:00 UTC and 04:00+01:00 is 03:00 UTC, hence
    // four hours where the wall clocks give three.
    const auto span = c.start.until(c.end);
    ASSERT_EQ(span.has_value(), c.span.has_value()) << c.start.for_google();
    if (span) {
      EXPECT_EQ(*span, *c.span) << c.start.for_google() << " to " << c.end.for_google();
    }
  }
}

TEST(calendar_event_time, span_bounds_are_exclusive_of_zero_and_inclusive_of_the_limit) {
  struct Case {
    cal::Span span;
    bool positive;
    bool within_a_day;
  };
  // The pair -1 and 999,999,999 is one nanosecond below zero. It is not positive but still within
  // the limit, so `at_most` alone does not rule out an end before its start; a caller needs both
  // checks.
  for (const Case c : {Case{{0, 0}, false, true}, Case{{0, 1}, true, true},
                       Case{{-1, 999'999'999}, false, true}, Case{{86'400, 0}, true, true},
                       Case{{86'400, 1}, true, false}, Case{{86'401, 0}, true, false}}) {
    EXPECT_EQ(c.span.positive(), c.positive) << c.span.seconds << "." << c.span.nanos;
    EXPECT_EQ(c.span.at_most(86'400), c.within_a_day) << c.span.seconds << "." << c.span.nanos;
  }
}

}  // namespace
