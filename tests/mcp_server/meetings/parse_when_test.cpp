/*
 * Turns date texts into Unix milliseconds through parse_when and compares them with a table of
 * expected values, where nullopt stands for a refused text. Two forms are accepted: a plain day,
 * and an instant that carries seconds and an offset. The cases are independent of each other and
 * need no database.
 */
#include "mcp_server/meetings/parse_when.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace {

// 2026-03-01T00:00:00Z in Unix milliseconds.
constexpr std::int64_t day_2026_03_01 = 1'772'323'200'000;
constexpr std::int64_t one_hour = 3'600'000;

// An offset is subtracted to reach UTC: 10:00 at +02:00 is 08:00Z, and 10:00 at -02:30 is 12:30Z.
// Times before 1970 are negative, so 250 ms into the last second of 1969 gives -750. Second 60
// rolls over into the next midnight, and digits beyond milliseconds are dropped.
TEST(parse_when, reads_days_and_instants) {
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> ms;
  };
  const Case cases[] = {
      // Days: the start of the day in UTC.
      {"2026-03-01", day_2026_03_01},
      {"  2026-03-01\t\n", day_2026_03_01},
      {"\u00a02026-03-01\u3000", day_2026_03_01},
      {"2026-3-1", day_2026_03_01},
      {"1970-01-01", 0},
      {"1969-12-31", -24 * one_hour},
      {"2024-02-29", 1'709'164'800'000},
      // Instants with their offsets.
      {"2026-03-01T10:00:00+02:00", day_2026_03_01 + 8 * one_hour},
      {"2026-03-01T10:00:00-02:30", day_2026_03_01 + 12 * one_hour + 30 * 60'000},
      {"2026-03-01T08:00:00Z", day_2026_03_01 + 8 * one_hour},
      {"2026-03-01t08:00:00z", day_2026_03_01 + 8 * one_hour},
      {"2026-03-01 08:00:00Z", day_2026_03_01 + 8 * one_hour},
      {"2026-03-01  08:00:00Z", std::nullopt},
      {"2026-03-01T00:00:00+00:00", day_2026_03_01},
      {"2026-03-01T00:00:00.5Z", day_2026_03_01 + 500},
      {"2026-03-01T00:00:00.123456789Z", day_2026_03_01 + 123},
      {"2026-03-01T01:00:00+01:00", day_2026_03_01},
      {"2026-02-28T23:59:60Z", day_2026_03_01},
      {"1969-12-31T23:59:59.250Z", -750},
      // Neither form.
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"yesterday", std::nullopt},
      {"2026-03-01T10:00", std::nullopt},
      {"2026-03-01T10:00:00", std::nullopt},
      {"2026-03-01T10:00Z", std::nullopt},
      {"2026-03-01T10:00:00.Z", std::nullopt},
      {"2026-03-01T10:00:00+0200", std::nullopt},
      {"2026-03-01T24:00:00Z", std::nullopt},
      {"2026-03-01T10:00:00+24:00", std::nullopt},
      {"2026-03-01T10:00:00Zjunk", std::nullopt},
      {"2026-02-30", std::nullopt},
      {"2025-02-29", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"2026-00-10", std::nullopt},
      {"26-03-01", std::nullopt},
      {"2026-03-001", std::nullopt},
      {"2026-03-01junk", std::nullopt},
      {"2026/03/01", std::nullopt},
  };
  for (const Case& c : cases) {
    // Names the failing text, since the loop reports the same source line for each case.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(mcp_server::meetings::parse_when(c.text), c.ms);
  }
}

}  // namespace
