// The Undo offer of a created event: its notice, the one-time listener for the
// button's event, the deletion at the Calendar stand-in and the record's
// removal, and offers that run out or are pressed twice.
#include "mcp_server/calendar/undo.h"

#include <gtest/gtest.h>

#include <future>

#include "calendar_fixture.h"
#include "core/runtime.h"
#include "mcp_server/calendar/record.h"

namespace {

using calendar_test::CalendarTest;
using calendar_test::events_path;
namespace cal = mcp_server::calendar;
using namespace std::chrono_literals;

// Generous: only a broken offer waits this long.
constexpr auto patience = 30s;

// A test gets an event id, passes it to offer(), emits the button's event with press() and reads
// the end through ended(). The outcome alone is not proof, so the tests also look at the DELETE
// requests and at the stored rows.
class calendar_undo : public CalendarTest {
 protected:
  // An event made at the stand-in directly, recorded for the client.
  std::string recorded_event() {
    calendar::CreateEventRequest event{
        .summary = "Standup",
        .start = {.date_time = "2026-12-03T15:00:00+01:00", .time_zone = "Europe/Berlin"},
        .end = {.date_time = "2026-12-03T15:30:00+01:00", .time_zone = "Europe/Berlin"}};
    auto created =
        core::async::runtime().spawn(calendar::create_calendar_event(std::move(event))).wait();
    EXPECT_TRUE(created.has_value()) << created.error();
    EXPECT_TRUE(cal::remember_event(app, created->id, client.id, "Standup", "Thu 03 Dec, 15:00"));
    return created->id;
  }

  // Offers the undo and answers how the offer ended.
  std::future<cal::UndoOutcome> offer(const std::string& id,
                                      std::chrono::steady_clock::duration window = 60s) {
    // The callback outlives this call, so it shares ownership of the promise. A promise cannot be
    // copied, but a lambda holding a shared_ptr to one can. set_value throws on a second call, so
    // an offer may report its end just once.
    auto promise = std::make_shared<std::promise<cal::UndoOutcome>>();
    auto outcome = promise->get_future();
    cal::offer_undo(
        app, client, id, "Standup", "Thu 03 Dec, 15:00",
        {.window = window, .done = [promise](cal::UndoOutcome o) { promise->set_value(o); }});
    return outcome;
  }

  // get() empties the future, so this may be called once per offer.
  static cal::UndoOutcome ended(std::future<cal::UndoOutcome>& outcome) {
    EXPECT_EQ(outcome.wait_for(patience), std::future_status::ready);
    return outcome.get();
  }

  // Success means only that the event was emitted, not that an offer heard it: tests also press
  // after an offer has ended. The name comes from undo_event_name, the same function the notice's
  // action is checked against.
  void press(const std::string& id) {
    ASSERT_TRUE(desktop->emit(cal::undo_event_name(id), "null").has_value());
  }

  // Callers take back() as the latest deletion, so the order of the requests must be kept.
  std::vector<std::string> deleted_paths() {
    std::vector<std::string> paths;
    for (const auto& request : sent("DELETE")) paths.push_back(request.path);
    return paths;
  }
};

TEST(calendar_undo_name, keeps_only_ascii_letters_and_digits_of_the_id) {
  EXPECT_EQ(cal::undo_event_name("abc_123"), "mcp:calendar-undo:abc123");
  // The filter works on bytes: the dash, dot, slash and both bytes of the accented letter go,
  // which leaves Ev9xZ.
  EXPECT_EQ(cal::undo_event_name("Ev-9.x/\xc3\xa9Z"), "mcp:calendar-undo:Ev9xZ");
  EXPECT_EQ(cal::undo_event_name(""), "mcp:calendar-undo:");
}

TEST_F(calendar_undo, the_notice_names_the_event_and_offers_undo_for_sixty_seconds) {
  const std::string id = recorded_event();
  auto outcome = offer(id, 1ms);
  const auto listed = notices();
  ASSERT_EQ(listed.size(), 1U);
  EXPECT_EQ(listed[0].title, "Planner (AI assistant)");
  EXPECT_EQ(listed[0].description, "Added \"Standup\" to your calendar (Thu 03 Dec, 15:00).");
  EXPECT_EQ(listed[0].action_label, "Undo");
  EXPECT_EQ(listed[0].action_event, cal::undo_event_name(id));
  // Waits for the offer to end, so that none is still running on the fixture's app when the
  // fixture is destroyed.
  ended(outcome);
}

TEST_F(calendar_undo, a_press_in_time_deletes_the_event_and_its_record) {
  struct Case {
    const char* label;
    std::optional<int> google_status;  // scripted answer to the DELETE
    cal::UndoOutcome outcome;
    std::int64_t rows_left;
  };
  // 404 and 410 both mean the event is gone, which is what the user wanted, so the record goes
  // too. After a 500 the event may still exist, so its row has to stay.
  const std::vector<Case> cases{
      {"deleted", std::nullopt, cal::UndoOutcome::deleted, 0},
      {"already gone at Google", 410, cal::UndoOutcome::deleted, 0},
      {"never known to Google", 404, cal::UndoOutcome::deleted, 0},
      {"refused by Google", 500, cal::UndoOutcome::failed, 1},
  };
  for (const Case& c : cases) {
    const std::string id = recorded_event();
    if (c.google_status) {
      // Queued before the press, because the press sets off the DELETE that takes this answer.
      google->queue("DELETE", std::string(events_path) + "/" + id, {.status = *c.google_status});
    }
    auto outcome = offer(id);
    press(id);
    EXPECT_EQ(ended(outcome), c.outcome) << c.label;
    // The cases share one database, so the rows are counted for this case's id alone.
    EXPECT_EQ(rows("event_id = '" + id + "'"), c.rows_left) << c.label;
    EXPECT_EQ(deleted_paths().back(), std::string(events_path) + "/" + id) << c.label;
  }
}

TEST_F(calendar_undo, only_the_first_press_counts) {
  const std::string id = recorded_event();
  auto outcome = offer(id);
  press(id);
  // This press can arrive while the first deletion is still under way; the one after ended() comes
  // when the offer is over. Neither may send another DELETE.
  press(id);
  EXPECT_EQ(ended(outcome), cal::UndoOutcome::deleted);
  press(id);
  EXPECT_EQ(deleted_paths().size(), 1U);
}

TEST_F(calendar_undo, a_press_after_the_offer_ran_out_deletes_nothing) {
  const std::string id = recorded_event();
  auto outcome = offer(id, 1ms);
  // Waiting for the expiry first keeps the press from racing the 1 ms window.
  EXPECT_EQ(ended(outcome), cal::UndoOutcome::expired);
  press(id);
  EXPECT_TRUE(deleted_paths().empty());
  EXPECT_EQ(rows(), 1);
}

TEST_F(calendar_undo, the_deletion_uses_the_whole_id_and_the_event_name_the_filtered_one) {
  const std::string id = "abc_123";
  auto outcome = offer(id);
  // No offer listens under the unfiltered name. The next line emits the filtered one, which starts
  // the deletion.
  ASSERT_TRUE(desktop->emit("mcp:calendar-undo:abc_123", "null").has_value());
  ASSERT_TRUE(desktop->emit("mcp:calendar-undo:abc123", "null").has_value());
  EXPECT_EQ(ended(outcome), cal::UndoOutcome::deleted);
  EXPECT_EQ(deleted_paths(), std::vector<std::string>{std::string(events_path) + "/abc_123"});
}

TEST_F(calendar_undo, without_a_desktop_the_offer_ends_unheard) {
  app.desktop = nullptr;
  auto outcome = offer(recorded_event());
  // The default window is 60 s but ended() allows 30 s, so this passes only if the offer ends at
  // once instead of waiting out its window.
  EXPECT_EQ(ended(outcome), cal::UndoOutcome::expired);
  EXPECT_TRUE(deleted_paths().empty());
}

}  // namespace
