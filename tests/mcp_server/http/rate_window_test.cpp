#include "mcp_server/http/rate_window.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using mcp_server::http::RateTable;
using namespace std::chrono_literals;

const RateTable::Instant t0 = RateTable::Instant{} + 1000s;

// Admits `count` calls of `client` at `at`, expecting each to pass.
void admit(RateTable& table, std::string_view client, RateTable::Instant at, int count) {
  for (int i = 0; i < count; ++i) ASSERT_FALSE(table.over_limit(client, at)) << i;
}

TEST(mcp_rate_window, sixty_calls_per_sliding_minute) {
  struct Case {
    const char* name;
    std::chrono::milliseconds later;  // when the 61st call comes, after 60 at t0
    bool refused;
  };
  const Case cases[] = {
      {"at once", 0ms, true},
      {"59.999 s later", 59'999ms, true},
      {"exactly 60 s later: the oldest still counts", 60'000ms, true},
      {"60.001 s later", 60'001ms, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RateTable table;
    admit(table, "a", t0, 60);
    EXPECT_EQ(table.over_limit("a", t0 + c.later), c.refused);
  }
}

TEST(mcp_rate_window, refusals_are_not_recorded) {
  RateTable table;
  admit(table, "a", t0, 60);
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(table.over_limit("a", t0 + 30s));
  // Once the first 60 are more than a minute old, the client passes again: the
  // refused calls in between did not count.
  admit(table, "a", t0 + 61s, 60);
  EXPECT_TRUE(table.over_limit("a", t0 + 61s));
}

TEST(mcp_rate_window, spread_calls_leave_one_by_one) {
  RateTable table;
  for (int i = 0; i < 60; ++i) {
    ASSERT_FALSE(table.over_limit("a", t0 + std::chrono::seconds(i)));
  }
  EXPECT_TRUE(table.over_limit("a", t0 + 60s));
  EXPECT_FALSE(table.over_limit("a", t0 + 60s + 1ms));  // the call at t0 left
  EXPECT_TRUE(table.over_limit("a", t0 + 61s));         // the call at t0+1s still counts
}

TEST(mcp_rate_window, clients_are_counted_apart) {
  RateTable table;
  admit(table, "a", t0, 60);
  EXPECT_TRUE(table.over_limit("a", t0));
  admit(table, "b", t0, 60);
  EXPECT_TRUE(table.over_limit("b", t0));
}

}  // namespace
