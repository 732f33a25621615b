// The created-event record on a real user database: written, found with its
// client, title and start text, found without them in old rows, and removed.
#include "mcp_server/calendar/record.h"

#include <gtest/gtest.h>

#include "mcp_server/mcp_fixture.h"

namespace {

namespace cal = mcp_server::calendar;

// `store` has to stay declared before `app`, because members are initialised in that order and
// `app` takes its host from the store. The record functions are called here without a desktop.
struct calendar_record : ::testing::Test {
  mcp_test::McpStore store;
  mcp_server::tools::App app{.desktop = nullptr, .host = store.host_ptr(), .version = "1.0.0"};
};

TEST_F(calendar_record, remembered_events_are_found_by_their_exact_id_until_forgotten) {
  ASSERT_TRUE(
      cal::remember_event(app, "ev_1", "client-1", "Standup", "Thu 03 Dec, 15:00").has_value());
  // The creation time comes from the store's clock, so it can be compared exactly.
  EXPECT_EQ(store.query_int("SELECT created_at FROM mcp_calendar_events WHERE event_id = 'ev_1'"),
            store.now());

  // Two layers: the outer result tells whether the lookup worked, the inner optional whether a row
  // was found.
  const auto found = cal::created_by(app, "ev_1");
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(*found, (cal::CreatedEvent{"client-1", "Standup", "Thu 03 Dec, 15:00"}));
  // Near misses of the id: underscore missing, other case, leading space. Each is a working lookup
  // that finds nothing.
  for (const char* other : {"ev1", "EV_1", " ev_1", "never"}) {
    const auto none = cal::created_by(app, other);
    ASSERT_TRUE(none.has_value()) << none.error();
    EXPECT_FALSE(none->has_value()) << other;
  }

  // The answer is the number of rows removed, so forgetting twice gives 0 and no error.
  EXPECT_EQ(cal::forget_event(app, "ev_1"), 1U);
  EXPECT_EQ(cal::forget_event(app, "ev_1"), 0U);
  const auto gone = cal::created_by(app, "ev_1");
  ASSERT_TRUE(gone.has_value()) << gone.error();
  EXPECT_FALSE(gone->has_value());
}

TEST_F(calendar_record, rows_without_title_or_start_are_found_with_those_absent) {
  // Written with SQL to get NULL columns. The second row shows that title and start are absent
  // independently.
  store.exec(
      "INSERT INTO mcp_calendar_events (event_id, client_id, created_at, title, starts) VALUES "
      "('old', 'client-2', 1, NULL, NULL), ('half', 'client-2', 1, 'Retro', NULL)");
  const auto old = cal::created_by(app, "old");
  const auto half = cal::created_by(app, "half");
  ASSERT_TRUE(old.has_value() && half.has_value());
  EXPECT_EQ(*old, std::optional<cal::CreatedEvent>({"client-2", std::nullopt, std::nullopt}));
  EXPECT_EQ(*half, std::optional<cal::CreatedEvent>({"client-2", "Retro", std::nullopt}));
}

TEST_F(calendar_record, nobody_signed_in_is_an_error_not_a_missing_row) {
  // Without a user the lookup must fail, or callers would take it for an unknown event.
  store.fake.sign_out();
  EXPECT_EQ(mcp_test::error_of(cal::created_by(app, "ev_1")), "Unauthorized");
  EXPECT_EQ(mcp_test::error_of(cal::remember_event(app, "ev_1", "c", "t", "s")), "Unauthorized");
  EXPECT_EQ(mcp_test::error_of(cal::forget_event(app, "ev_1")), "Unauthorized");
}

}  // namespace
