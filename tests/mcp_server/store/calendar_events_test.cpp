// Which client created which calendar event: remembered with the current time,
// replaced by event id, forgotten once.
#include "mcp_server/store/calendar_events.h"

#include <gtest/gtest.h>

#include "mcp_server/mcp_fixture.h"

namespace {

namespace store = mcp_server::store;

// The clock is read first and moves here by advance_ms alone, so created_at can be compared
// exactly.
TEST(mcp_calendar_events, remember_replaces_by_event_id_and_forget_deletes_once) {
  mcp_test::McpStore s;
  const std::int64_t t = s.now();
  ASSERT_TRUE(
      store::remember_event(s.host(), "ev1", "c1", "Standup", "2026-01-02T09:00:00Z").has_value());
  // All columns are matched in one WHERE, so a single wrong value turns the count into 0.
  EXPECT_EQ(s.query_int("SELECT count(*) FROM mcp_calendar_events WHERE event_id = 'ev1' AND "
                        "client_id = 'c1' AND title = 'Standup' AND "
                        "starts = '2026-01-02T09:00:00Z' AND created_at = " +
                        std::to_string(t)),
            1);

  // Moving the clock lets the replacement be told from the first write: created_at must become t +
  // 10, not stay at t.
  s.advance_ms(10);
  ASSERT_TRUE(store::remember_event(s.host(), "ev1", "c2", "Retro", "2026-01-03").has_value());
  EXPECT_EQ(s.query_int("SELECT count(*) FROM mcp_calendar_events"), 1);
  EXPECT_EQ(s.query_text("SELECT client_id || ' ' || title FROM mcp_calendar_events"), "c2 Retro");
  EXPECT_EQ(s.query_int("SELECT created_at FROM mcp_calendar_events"), t + 10);

  // The result is the number of rows deleted, so an event already gone or never stored gives 0 and
  // not an error.
  EXPECT_EQ(store::forget_event(s.host(), "ev1"), 1U);
  EXPECT_EQ(store::forget_event(s.host(), "ev1"), 0U);
  EXPECT_EQ(store::forget_event(s.host(), "never"), 0U);
}

TEST(mcp_calendar_events, nobody_signed_in_gets_the_sign_in_text) {
  mcp_test::McpStore s;
  s.fake.sign_out();
  EXPECT_EQ(mcp_test::error_of(store::remember_event(s.host(), "ev1", "c1", "t", "s")),
            "Unauthorized");
  // Without the sign-in check this would return 0, as the table holds no events.
  EXPECT_EQ(mcp_test::error_of(store::forget_event(s.host(), "ev1")), "Unauthorized");
}

}  // namespace
