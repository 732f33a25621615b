/*
 * Checks the app status from its JSON form to the event that announces it. The manager tests put a
 * status in through set() or change() and read it back through get(), a copy of the manager, or
 * the fake desktop's record of operations. A manual clock makes the stamped times exact, and a
 * failing desktop call shows that the status does not depend on the announcement.
 */
#include "auth/state/app_state.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "auth/state/commands.h"
#include "auth/support/log_capture.h"
#include "support/fake_desktop.h"

namespace {

using auth::state::AppState;
using auth::state::AppStateManager;
using auth::state::AppStatus;
namespace fake = platform::desktop::fake;

// The state changes a fake desktop was asked to emit, as "name payload".
std::vector<std::string> emitted(const fake::FakeDesktop& desktop) {
  std::vector<std::string> events;
  for (const fake::Operation& op : desktop.operations()) {
    // Other operations, such as listen, are recorded too, and a failed emit is kept in the list
    // with its `failed` mark, so both are filtered out.
    if (op.kind == "emit" && !op.failed) events.push_back(op.detail);
  }
  return events;
}

TEST(app_status, written_with_every_key_and_the_states_name) {
  struct Case {
    AppStatus status;
    std::string json;
  };
  // The times 0 and -1 must be written as numbers: null stands for an absent time, not for a zero
  // or negative one.
  const Case cases[] = {
      {{}, R"({"state":"Loading","message":null,"last_verified_at":null})"},
      {{AppState::online, std::nullopt, 1767225600},
       R"({"state":"Online","message":null,"last_verified_at":1767225600})"},
      {{AppState::offline, "You're offline.", 5},
       R"({"state":"Offline","message":"You're offline.","last_verified_at":5})"},
      {{AppState::suspended, "Account deactivated.", 0},
       R"({"state":"Suspended","message":"Account deactivated.","last_verified_at":0})"},
      {{AppState::unauthenticated, "Session expired.", -1},
       R"({"state":"Unauthenticated","message":"Session expired.","last_verified_at":-1})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(core::json::write(c.status), c.json);
    // Reading the text back must give an equal status, so writing and reading cannot drift apart.
    EXPECT_EQ(core::json::read_text<AppStatus>(c.json), c.status);
  }
}

TEST(app_state_manager, starts_loading_with_no_message_and_no_time) {
  const AppStateManager manager;
  EXPECT_EQ(manager.get(), AppStatus{});
  // The command takes a shared manager, so a copy is wrapped for it.
  EXPECT_EQ(core::json::write(
                auth::state::commands::get_app_state(std::make_shared<AppStateManager>(manager))),
            R"({"state":"Loading","message":null,"last_verified_at":null})");
}

TEST(app_state_manager, every_set_replaces_the_message_and_stamps_the_time) {
  core::clock::ManualClock clock;
  AppStateManager manager(&clock);
  const AppStateManager copy = manager;  // shares the status
  const std::int64_t start = clock.unix_seconds();
  struct Step {
    AppState state;
    std::optional<std::string> message;
  };
  // Online comes twice in a row because an unchanged state must still get a new time: start + 14,
  // then start + 21. The first of them also shows that an absent message clears the previous one.
  const Step steps[] = {{AppState::offline, "You're offline."},
                        {AppState::online, std::nullopt},
                        {AppState::online, std::nullopt},
                        {AppState::unauthenticated, "Session expired."},
                        {AppState::loading, std::nullopt}};
  std::int64_t expected_time = start;
  for (const Step& step : steps) {
    clock.advance(std::chrono::seconds(7));
    expected_time += 7;
    manager.set(step.state, step.message);
    // Read through the copy made before the first set(), which proves that copies share one status
    // and not a snapshot.
    EXPECT_EQ(copy.get(), (AppStatus{step.state, step.message, expected_time}));
  }
}

TEST(app_state_manager, each_change_is_announced_once_with_the_current_status) {
  core::clock::ManualClock clock;
  auto desktop = fake::create({});
  std::vector<std::string> heard;
  desktop->listen(std::string(auth::state::state_changed_event),
                  [&](const platform::desktop::Event& e) { heard.push_back(e.payload_json); });
  AppStateManager manager(&clock);
  const std::int64_t now = clock.unix_seconds();
  manager.change(*desktop, AppState::suspended, "Account deactivated.");
  manager.set(AppState::online, std::nullopt);  // set alone announces nothing
  // Sends the status as it is now, so the listener hears Online although set() was silent.
  manager.emit_change(*desktop);
  const std::string suspended = R"({"state":"Suspended","message":"Account deactivated.",)"
                                R"("last_verified_at":)" +
                                std::to_string(now) + "}";
  const std::string online =
      R"({"state":"Online","message":null,"last_verified_at":)" + std::to_string(now) + "}";
  // The clock never moves in this test, so both payloads carry the same time. The operations show
  // what was emitted, and the listener below what was delivered.
  EXPECT_EQ(emitted(*desktop), (std::vector<std::string>{"app:state_changed " + suspended,
                                                         "app:state_changed " + online}));
  EXPECT_EQ(heard, (std::vector<std::string>{suspended, online}));
}

TEST(app_state_manager, a_failed_emit_is_logged_and_the_status_kept) {
  auto desktop = fake::create({});
  AppStateManager manager;
  const std::size_t mark = log_test::mark();
  // The next desktop operation fails, which is the emit inside change().
  desktop->fail_call(desktop->operation_count() + 1);
  manager.change(*desktop, AppState::offline, std::nullopt);
  // A failed announcement does not roll the status back.
  EXPECT_EQ(manager.get().state, AppState::offline);
  EXPECT_EQ(log_test::messages_since(mark, "[AppState]"),
            std::vector<std::string>{"[AppState] Failed to emit state change event: fake failure"});
}

}  // namespace
