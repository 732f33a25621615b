// The listing's time bounds: RFC 3339 in UTC with the fewest fraction digits
// that show the instant exactly.
#include <gtest/gtest.h>

#include "calendar/calendar.h"

namespace {

TEST(calendar_rfc3339, fraction_digits_follow_the_instant) {
  using namespace std::chrono;
  const core::clock::WallTime base{seconds{1'740'820'530}};  // 2025-03-01T09:15:30Z
  struct Case {
    nanoseconds extra;
    const char* text;
  };
  const Case cases[] = {
      {nanoseconds{0}, "2025-03-01T09:15:30+00:00"},
      {milliseconds{120}, "2025-03-01T09:15:30.120+00:00"},
      {microseconds{123456}, "2025-03-01T09:15:30.123456+00:00"},
      {microseconds{1}, "2025-03-01T09:15:30.000001+00:00"},
      {nanoseconds{123456789}, "2025-03-01T09:15:30.123456789+00:00"},
      {nanoseconds{5}, "2025-03-01T09:15:30.000000005+00:00"},
      {hours{24 * 60}, "2025-04-30T09:15:30+00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(calendar::rfc3339(base + c.extra), c.text);
  }
}

}  // namespace
