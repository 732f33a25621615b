// Sign-out, account deletion, the forced logout and the profile re-check against
// the devserver stand-in, with fake items and the recording fake desktop
// (tests/auth/session/session_world.h). Every test registers a listener at each
// of the teardown's listener steps, in reverse order, and reads back the order
// they ran in.
#include "auth/flows/account.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "auth/session/background.h"
#include "auth/session/current_user.h"
#include "auth/session/install.h"
#include "auth/session/local_logout.h"
#include "auth/session/session_world.h"
#include "auth/support/log_capture.h"
#include "auth/token/refresh_session.h"
#include "auth/token/storage.h"
#include "db/backend/backend.h"
#include "db/user_db/connection_commands.h"
#include "db/user_db/host.h"
#include "ipc/command.h"
#include "ipc/router.h"
#include "ipc/router_fixture.h"
#include "speaker/microphone/types.h"

namespace {

namespace account = auth::flows::account;
namespace session = auth::token::refresh::session;
using account::TeardownStep;
using platform::secrets::Error;

constexpr std::string_view status_path = "/api/users/dev-user-1/status";
// Saved by each Scene; a test finds it unchanged after a refused deletion and gone after a
// teardown.
constexpr std::string_view stored_key = "stored-database-key";

// What the registered listeners saw: the step, and for end_meeting how many
// desktop operations had been made by then.
class Listeners {
 public:
  // The callbacks capture this, so the object must stay where it was built until the destructor
  // has removed them. Each callback also holds its own copy of the name, because the vector looped
  // over here is gone once the loop ends.
  Listeners() {
    // Reverse order: the teardown must still run them by step.
    for (const auto& [step, name] : std::vector<std::pair<TeardownStep, std::string>>{
             {TeardownStep::end_meeting, "end_meeting"},
             {TeardownStep::clear_mcp_tokens, "clear_mcp_tokens"},
             {TeardownStep::drop_read_connection, "drop_read_connection"},
             {TeardownStep::reset_retrieval, "reset_retrieval"},
             {TeardownStep::clear_capture_request, "clear_capture_request"}}) {
      // The ids are the handles the destructor needs to take the listeners off again.
      ids_.push_back(
          account::add_teardown_listener(step, [this, name = name](platform::desktop::Desktop&) {
            // A teardown may be started by a background check, on another thread than the test
            // that reads ran_.
            std::lock_guard lock(mutex_);
            ran_.push_back(name);
          }));
    }
  }
  // Takes the callbacks off before ran_ and mutex_ are destroyed; a teardown in a later test would
  // otherwise call into a dead object.
  ~Listeners() {
    for (const account::TeardownListenerId id : ids_) account::remove_teardown_listener(id);
  }
  // Returns a copy made under the lock, so a test can compare it while listeners may still be
  // adding names.
  std::vector<std::string> ran() const {
    std::lock_guard lock(mutex_);
    return ran_;
  }

 private:
  std::vector<account::TeardownListenerId> ids_;
  mutable std::mutex mutex_;
  std::vector<std::string> ran_;  // guarded by mutex_
};

// The steps that have run when a teardown returns but the main loop has not yet been turned. The
// order is the exact reverse of the registration order in Listeners, which shows that the step
// decides and not the time of registration.
const std::vector<std::string> before_windows = {"clear_capture_request", "reset_retrieval",
                                                 "drop_read_connection", "clear_mcp_tokens"};
// The same four steps and then end_meeting, which runs with the window work on the main loop and
// so shows up only after window_requests() has run the queue.
const std::vector<std::string> every_step = {"clear_capture_request", "reset_retrieval",
                                             "drop_read_connection", "clear_mcp_tokens",
                                             "end_meeting"};

// One test's world: the stand-in with the development user signed in and a
// database key stored, the four windows of a signed-in application, and the
// listeners.
class Scene {
 public:
  // The user and the key are stored before any flow runs, so a test that wants another starting
  // point overwrites or clears them afterwards. Creating the windows leaves operations in the fake
  // desktop's record, but of kinds window_requests() does not report.
  Scene() {
    world.env.store(world.env.signed_in());
    EXPECT_TRUE(auth::token::storage::save_db_key(stand_in::user_id, stored_key).has_value());
    for (const char* label : {"dashboard", "main", "summary", "banner"}) {
      platform::desktop::WindowOptions window;
      window.label = label;
      window.url = platform::desktop::app_url("index.html");
      EXPECT_TRUE(world.desktop->create_window(window).has_value());
      // Makes each page a listener, so that a test can read with page_events() whether that window
      // heard the logout.
      world.desktop->page_listen(label, "auth:logged_out");
    }
  }
  // Clears the local-logout handler so that one installed by a test does not carry over into the
  // next. The destructor body runs before the members are destroyed, so the world still exists at
  // this point.
  ~Scene() { auth::session::set_local_logout_handler(nullptr); }

  // The status covers the local sign-out and not the notice to the back end, which may still be
  // under way. A test that counts notices or reads their log lines calls wait_for_logout_notices()
  // first.
  Status sign_out() {
    return world.env.run(account::sign_out(world.desktop, world.manager, world.context()));
  }
  Status delete_account() {
    return world.env.run(account::delete_account(world.desktop, world.manager, world.context()));
  }
  Status refresh() {
    return world.env.run(
        account::refresh_user_profile(world.desktop, world.manager, world.context()));
  }
  // The window requests made since the last call, after running the (fake) main
  // loop's queue.
  std::vector<std::string> window_requests() {
    // Has to come before the record is read: the teardown queues its window work, and without this
    // turn of the loop the requests would be missing.
    world.desktop->run_pending();
    std::vector<std::string> made;
    const std::vector<platform::desktop::fake::Operation> all = world.desktop->operations();
    // Starts where the last call stopped. With 9 operations seen and 16 now recorded, indexes 9 to
    // 15 are looked at and seen_ becomes 16.
    for (std::size_t i = seen_; i < all.size(); ++i) {
      const auto& op = all[i];
      // Operations of other kinds are passed over. close_webview is reported although no expected
      // list holds it, so an unexpected one makes the comparison fail.
      if (op.kind == "close_window" || op.kind == "destroy_window" || op.kind == "close_webview") {
        made.push_back(op.kind + " " + op.label);
      } else if (op.kind == "evaluate_script") {
        made.push_back("script " + op.label + ": " + op.detail);
      }
    }
    seen_ = all.size();
    return made;
  }
  // Asks the stored sign-in and not the state manager, so it tells whether the tokens were really
  // removed.
  bool signed_in() { return world.env.stored().has_value(); }
  std::optional<std::string> database_key() {
    return auth::token::storage::load_db_key(stand_in::user_id);
  }

  // Declared before the listeners, so it is built first and destroyed last: the callbacks are
  // removed while the desktop still exists.
  session_test::World world;
  Listeners listeners;

 private:
  // Index of the first desktop operation that window_requests() has not yet looked at.
  std::size_t seen_ = 0;
};

// Close requests, the summary's script, then the loop delivers the requests
// (no handler refuses one here).
const std::vector<std::string> arranged = {
    "close_window dashboard",   "close_window main",
    "close_window banner",      "script summary: window.location.href = '/summary'",
    "destroy_window dashboard", "destroy_window main",
    "destroy_window banner"};

// Follows one sign-out through its two halves: what is done when the call returns, and what waits
// for the main loop. The checks on the listeners depend on that order, since reading the window
// requests is what sets off the second half.
TEST(sign_out, tells_the_back_end_and_tears_the_session_down_in_order) {
  Scene scene;
  (void)scene.window_requests();
  // Read before the sign-out, because the counter is compared by its increase and not by its
  // value.
  const std::uint64_t generation = session::session_generation();
  // Log lines written while the scene was set up fall before this mark and are not compared.
  const std::size_t mark = log_test::mark();
  ASSERT_TRUE(scene.sign_out().has_value());
  account::wait_for_logout_notices();

  EXPECT_EQ(scene.world.states(), std::vector<std::string>{"Unauthenticated"});
  // The state comes first and auth:logged_out last, so front() and back() together also check the
  // order of the two events.
  const std::string status = scene.world.events().front().payload;
  // Compares the beginning alone, up to the comma after the null message; the fields that follow
  // are left open.
  EXPECT_TRUE(status.starts_with(R"({"state":"Unauthenticated","message":null,)")) << status;
  EXPECT_EQ(scene.world.logged_out(), 1U);
  EXPECT_EQ(scene.world.events().back().name, "auth:logged_out");
  EXPECT_EQ(session::session_generation(), generation + 1);
  EXPECT_FALSE(scene.signed_in());
  EXPECT_EQ(scene.database_key(), std::nullopt);
  const auto notices = scene.world.env.server().requests_for("/api/auth/logout");
  ASSERT_EQ(notices.size(), 1U);
  EXPECT_EQ(notices[0].method, "POST");
  EXPECT_EQ(notices[0].body, R"({"user_id":"dev-user-1"})");
  EXPECT_TRUE(notices[0].header("Authorization").has_value());

  // The windows wait for the main loop; every other step has run.
  EXPECT_EQ(scene.listeners.ran(), before_windows);
  // This call runs the main loop's queue, and with it the end_meeting listener. The check above
  // must therefore stand before it and the one below after it.
  EXPECT_EQ(scene.window_requests(), arranged);
  EXPECT_EQ(scene.listeners.ran(), every_step);
  EXPECT_EQ(log_test::messages_since(mark, "[auth]"),
            (std::vector<std::string>{"[auth] sign_out: notifying backend and clearing tokens",
                                      "[auth] Backend logout successful",
                                      "[auth] sign_out: closed dashboard window",
                                      "[auth] sign_out: closed main/assist bar window",
                                      "[auth] sign_out: closed additional window: banner",
                                      "[auth] sign_out: redirected summary window to login"}));
  // The summary window is sent to another page instead of being closed, so it is the one window
  // left.
  EXPECT_EQ(scene.world.desktop->window_labels(), std::vector<std::string>{"summary"});
}

// The application refuses the assist bar's close request (its page hears it):
// the bar stays until its page, which heard auth:logged_out, has sent the
// inactive meeting state and destroyed itself; the other windows go.
TEST(sign_out, a_refused_close_leaves_the_assist_bar_to_its_page) {
  Scene scene;
  (void)scene.window_requests();
  // Returning true refuses the request. It does so for the close request of "main" alone, so the
  // other windows are still destroyed when the loop delivers theirs.
  scene.world.desktop->set_window_event_handler([](const platform::desktop::WindowEvent& event) {
    return event.label == "main" &&
           event.kind == platform::desktop::WindowEventKind::close_requested;
  });
  ASSERT_TRUE(scene.sign_out().has_value());
  account::wait_for_logout_notices();
  (void)scene.window_requests();

  EXPECT_EQ(scene.world.desktop->window_labels(), (std::vector<std::string>{"main", "summary"}));
  // Other events may reach the page too, so it is enough that one of them is the logout.
  bool heard = false;
  for (const auto& event : scene.world.desktop->page_events("main")) {
    heard = heard || event.event == "auth:logged_out";
  }
  EXPECT_TRUE(heard);
}

// The cases differ in whether a notice is sent and how it fares; the checks on the ended session
// are the same for all of them. A failed notice must leave its log line and change nothing else.
TEST(sign_out, ends_the_session_whatever_becomes_of_the_notice) {
  struct Case {
    std::string name;
    std::function<void(Scene&)> arrange;
    std::size_t notices;
    std::vector<std::string> logged;  // the notice's log lines
  };
  const Case cases[] = {
      {"refused by the back end",
       [](Scene& s) {
         // The expected log line carries the status and its reason phrase but not the body "down".
         s.world.env.server().queue("POST", "/api/auth/logout", {.status = 500, .body = "down"});
       },
       1,
       {"[auth] Backend logout failed (non-fatal): Logout failed: 500 Internal Server Error"}},
      {"back end unreachable",
       [](Scene& s) {
         // Creating the client makes no connection, so it succeeds; the failure appears when the
         // notice is sent to a port where nothing is expected to listen.
         auto closed = db::backend::BackendClient::create({.base_url = "http://127.0.0.1:1"});
         // An ASSERT inside a lambda leaves the lambda alone. The test is marked as failed, but
         // the loop below goes on with this case.
         ASSERT_TRUE(closed.has_value());
         s.world.use_back_end(*closed);
       },
       0,
       {"[auth] Backend logout failed (non-fatal): [NETWORK] Couldn't reach the server. Please "
        "check your internet connection."}},
      {"nothing stored",
       [](Scene&) { ASSERT_TRUE(auth::token::storage::clear().has_value()); },
       0,
       {}},
      {"no back-end access token",
       [](Scene& s) {
         // A notice needs both the back-end access token and the user id. With either of them
         // missing, here and in the next case, nothing is sent or logged, and the sign-out still
         // succeeds.
         auth::token::Tokens tokens = s.world.env.signed_in();
         tokens.backend_access_token.reset();
         s.world.env.store(tokens);
       },
       0,
       {}},
      {"no user id",
       [](Scene& s) {
         auth::token::Tokens tokens = s.world.env.signed_in();
         tokens.user_id.reset();
         s.world.env.store(tokens);
       },
       0,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    c.arrange(scene);
    const std::size_t mark = log_test::mark();
    ASSERT_TRUE(scene.sign_out().has_value());
    // Without this wait the request count and the log lines would depend on how far the notice had
    // come.
    account::wait_for_logout_notices();
    EXPECT_EQ(scene.world.env.server().requests_for("/api/auth/logout").size(), c.notices);
    EXPECT_EQ(log_test::messages_since(mark, "[auth] Backend"), c.logged);
    EXPECT_EQ(scene.world.states(), std::vector<std::string>{"Unauthenticated"});
    EXPECT_EQ(scene.world.logged_out(), 1U);
    EXPECT_FALSE(scene.signed_in());
    EXPECT_EQ(scene.listeners.ran(), before_windows);
    (void)scene.window_requests();
    EXPECT_EQ(scene.listeners.ran(), every_step);
  }
}

TEST(sign_out, the_session_ends_locally_before_the_back_end_answers_the_notice) {
  Scene scene;
  // The notice's answer comes late; the sign-out does not wait for it.
  scene.world.env.server().queue("POST", "/api/auth/logout",
                                 {.status = 200, .delay = std::chrono::milliseconds(2000)});
  // Read now because the sign-out deletes it; the token is needed at the end to check the notice's
  // header.
  const Result<auth::token::Tokens> had = scene.world.env.stored();
  ASSERT_TRUE(had.has_value());
  const std::size_t mark = log_test::mark();
  ASSERT_TRUE(scene.sign_out().has_value());
  EXPECT_FALSE(scene.signed_in());
  EXPECT_EQ(scene.world.states(), std::vector<std::string>{"Unauthenticated"});
  EXPECT_EQ(scene.world.logged_out(), 1U);
  // The answer is held back for 2000 ms, so no result line may exist yet. One here would mean that
  // the sign-out had waited for the back end.
  EXPECT_TRUE(log_test::messages_since(mark, "[auth] Backend").empty());

  account::wait_for_logout_notices();
  EXPECT_EQ(log_test::messages_since(mark, "[auth] Backend"),
            std::vector<std::string>{"[auth] Backend logout successful"});
  const auto notices = scene.world.env.server().requests_for("/api/auth/logout");
  ASSERT_EQ(notices.size(), 1U);
  // The token the session had, sent although the stored sign-in is gone.
  EXPECT_EQ(notices[0].header("Authorization"), "Bearer " + *had->backend_access_token);
}

// Removing the stored sign-in comes before the announcements, the listeners and the windows. When
// it fails, none of these may happen, or the interface would show a signed-out user whose tokens
// are still stored.
TEST(sign_out, a_stored_sign_in_that_cannot_be_deleted_stops_the_teardown) {
  Scene scene;
  (void)scene.window_requests();
  // The failure lasts from the first removal on, so it meets both the sign-out and the forced
  // logout below.
  scene.world.env.items().fail_operation(
      "remove", Error{Error::Kind::unavailable, "Couldn't access platform secure storage: locked"},
      platform::secrets::fake::FailMode::from_then_on);
  const std::uint64_t generation = session::session_generation();
  const Status failed = scene.sign_out();
  EXPECT_EQ(failed,
            error("Failed to clear tokens: Couldn't access platform secure storage: locked"));
  // A reason would be shown in the announced state; as no event is sent, it must not turn up
  // anywhere.
  std::optional<std::string> reason = "why";
  const Status forced = scene.world.env.run(
      account::force_local_logout(scene.world.desktop, scene.world.manager, std::move(reason)));
  EXPECT_EQ(forced, failed);
  EXPECT_TRUE(scene.world.events().empty());
  EXPECT_TRUE(scene.listeners.ran().empty());
  EXPECT_TRUE(scene.window_requests().empty());
  // Two attempts were made, the sign-out and the forced logout. Each moves the generation on by
  // one even though the removal failed.
  EXPECT_EQ(session::session_generation(), generation + 2);
}

// The local session may end only when the account is known to be gone, which includes a 404. After
// another refusal the user must still be signed in, with the database key in place, so that the
// deletion can be tried again.
TEST(delete_account, signs_out_only_once_the_back_end_deleted_the_account) {
  struct Case {
    std::string name;
    std::optional<devserver::Scripted> answer;  // none: the stand-in's own
    Status result;
    std::string logged;  // the last "[auth]" line
  };
  // A refusal becomes "API error", the status with its phrase, a colon and the body. A 403 without
  // a body therefore ends in a colon and a space, and the expected text keeps both.
  const Case cases[] = {
      {"deleted", std::nullopt, {}, "[auth] force_local_logout: clearing local session"},
      {"already gone (404)",
       devserver::Scripted{.status = 404},
       {},
       "[auth] force_local_logout: clearing local session"},
      {"refused (500)", devserver::Scripted{.status = 500, .body = "database down"},
       error("API error 500 Internal Server Error: database down"),
       "[auth] delete_account: backend deletion failed: API error 500 Internal Server Error: "
       "database down"},
      {"refused without a body", devserver::Scripted{.status = 403},
       error("API error 403 Forbidden: "),
       "[auth] delete_account: backend deletion failed: API error 403 Forbidden: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    (void)scene.window_requests();
    if (c.answer) scene.world.env.server().queue("DELETE", "/api/users/me", *c.answer);
    const std::size_t mark = log_test::mark();
    EXPECT_EQ(scene.delete_account(), c.result);
    const auto requests = scene.world.env.server().requests_for("/api/users/me");
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "DELETE");
    // Takes the last line, because other "[auth]" lines may come before it.
    EXPECT_EQ(log_test::messages_since(mark, "[auth]").back(), c.logged);
    if (c.result.has_value()) {
      // The reason given to the forced logout follows the state's name; a plain sign-out shows the
      // name alone.
      EXPECT_EQ(scene.world.states(), std::vector<std::string>{"Unauthenticated: account_deleted"});
      EXPECT_EQ(scene.world.logged_out(), 1U);
      EXPECT_FALSE(scene.signed_in());
      EXPECT_EQ(scene.database_key(), std::nullopt);
      // Forced: the same window requests, without their log lines.
      EXPECT_EQ(scene.window_requests(), arranged);
      EXPECT_EQ(scene.listeners.ran(), every_step);
      EXPECT_TRUE(log_test::messages_since(mark, "[auth] sign_out").empty());
    } else {
      // A refused deletion leaves no trace in the session: no event, no window request, no
      // listener run, and both stored items unchanged.
      EXPECT_TRUE(scene.world.events().empty());
      EXPECT_TRUE(scene.signed_in());
      EXPECT_EQ(scene.database_key(), std::string(stored_key));
      EXPECT_TRUE(scene.window_requests().empty());
      EXPECT_TRUE(scene.listeners.ran().empty());
    }
  }
}

// The two messages tell the causes apart: no stored sign-in at all, or one that lacks a user id.
// Both are found before a request is made, so the back end hears nothing.
TEST(delete_account, refuses_without_a_signed_in_user) {
  struct Case {
    std::string name;
    std::function<void(Scene&)> arrange;
    Status result;
  };
  const Case cases[] = {
      {"nothing stored", [](Scene&) { ASSERT_TRUE(auth::token::storage::clear().has_value()); },
       error("Not logged in")},
      {"no user id",
       [](Scene& s) {
         auth::token::Tokens tokens = s.world.env.signed_in();
         tokens.user_id.reset();
         s.world.env.store(tokens);
       },
       error("User not logged in")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    c.arrange(scene);
    EXPECT_EQ(scene.delete_account(), c.result);
    EXPECT_TRUE(scene.world.env.server().requests_for("/api/users/me").empty());
    EXPECT_TRUE(scene.world.events().empty());
  }
}

// Every expiry that the session checks find ends through the one teardown once
// it is installed.
TEST(expiry, the_session_checks_end_an_expired_session_through_the_teardown) {
  struct Case {
    std::string name;
    // Sets the check going. The first two start background work and may return before the expiry
    // has been handled; the third runs to its end.
    std::function<void(Scene&)> start;
    std::vector<std::string> states;
  };
  const Case cases[] = {
      {"the background poll",
       [](Scene& s) {
         // This adds nothing to states(): the case expects the Unauthenticated entry alone.
         s.world.manager->set(auth::state::AppState::online, std::nullopt);
         auth::session::background::spawn_background_poll(s.world.desktop, s.world.manager,
                                                          s.world.context());
         // The poll has to be waiting on the timer before the clock is moved. Advancing earlier
         // could pass before the pause is registered, and the poll would then never wake.
         ASSERT_TRUE(s.world.timer->wait_for_pending(
             std::vector<std::chrono::seconds>{auth::session::background::poll_pause}));
         s.world.timer->advance(auth::session::background::poll_pause);
       },
       {"Unauthenticated: Session expired."}},
      {"the one-shot check",
       [](Scene& s) {
         auth::session::background::spawn_background_validation(s.world.desktop, s.world.manager,
                                                                s.world.context());
       },
       {"Unauthenticated"}},
      {"the current user's check of a stale session",
       [](Scene& s) {
         auth::token::Tokens tokens = s.world.env.signed_in();
         // Puts the last check 7200 behind the test clock, which makes the session stale, so that
         // asking for the user also asks the back end.
         tokens.last_verified_at = s.world.env.now() - 7200;
         s.world.env.store(tokens);
         const auto user = s.world.env.run(
             auth::get_current_user(s.world.desktop, s.world.manager, s.world.context()));
         ASSERT_TRUE(user.has_value());
         // An expired session is not an error to the caller: the result holds a value, and that
         // value is an empty optional.
         EXPECT_FALSE(user->has_value());
       },
       {"Loading", "Unauthenticated: Session expired. Please sign in again."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    (void)scene.window_requests();
    // Must come before the check is started, since it is what leads an expiry found there into the
    // teardown under test.
    account::install();
    // Queued before the start as well, because a background check may ask for the status at once.
    scene.world.env.server().queue("GET", std::string(status_path), {.status = 401});
    const std::uint64_t generation = session::session_generation();
    const std::size_t mark = log_test::mark();
    c.start(scene);
    // Waits for the expected states and the one auth:logged_out after them: two events for the
    // first two cases, three for the last, which also announces Loading.
    ASSERT_TRUE(scene.world.wait_for_events(c.states.size() + 1));
    EXPECT_EQ(scene.world.states(), c.states);
    EXPECT_EQ(scene.world.logged_out(), 1U);
    EXPECT_EQ(scene.world.events().back().name, "auth:logged_out");
    EXPECT_EQ(session::session_generation(), generation + 1);
    EXPECT_FALSE(scene.signed_in());
    EXPECT_EQ(scene.database_key(), std::nullopt);
    // Has to be read before the loop below, whose first call to window_requests() may already run
    // end_meeting.
    EXPECT_EQ(scene.listeners.ran(), before_windows);
    // The windows are arranged by a task the teardown posts to the main loop
    // right after the announcement, so it may arrive a moment after the event.
    std::vector<std::string> requests;
    // Each call returns only what is new, so the pieces are gathered across tries. Stopping at "at
    // least as many" lets a surplus request through to the comparison below, which then fails on
    // it.
    EXPECT_TRUE(session_test::eventually([&] {
      for (std::string& made : scene.window_requests()) requests.push_back(std::move(made));
      return requests.size() >= arranged.size();
    }));
    EXPECT_EQ(requests, arranged);
    EXPECT_EQ(scene.listeners.ran(), every_step);
    // A single line shows that the expiry was handled by one forced logout and not by several.
    const std::vector<std::string> lines = log_test::messages_since(mark, "[auth] force_local");
    EXPECT_EQ(lines, std::vector<std::string>{"[auth] force_local_logout: clearing local session"});
  }
}

// A good answer updates the stored sign-in, even for a deactivated user, who stays signed in. A
// 404 ends the session, whereas a server error or a missing user id leaves it as it was and is
// merely reported.
TEST(refresh_user_profile, stores_the_answer_or_ends_a_refused_session) {
  struct Case {
    std::string name;
    std::function<void(Scene&)> arrange;
    Status result;
    std::vector<std::string> states;
    std::optional<bool> stored_active;  // none: signed out
    bool announced;                     // user:updated
  };
  const Case cases[] = {
      {"active", [](Scene&) {}, {}, {}, true, true},
      {"deactivated",
       [](Scene& s) {
         devserver::User user = *s.world.env.server().user(stand_in::user_id);
         user.is_active = false;
         ASSERT_TRUE(s.world.env.server().add_user(user).has_value());
       },
       {},
       {},
       false,
       true},
      {"refused (404)",
       [](Scene& s) {
         s.world.env.server().queue("GET", std::string(status_path), {.status = 404});
       },
       error("Backend error: session no longer accepted"),
       {"Unauthenticated: Session expired. Please sign in again."},
       std::nullopt,
       false},
      {"server error",
       [](Scene& s) {
         s.world.env.server().queue("GET", std::string(status_path), {.status = 500});
       },
       error("Backend error: API error: 500 Internal Server Error"),
       {},
       true,
       false},
      {"no user id",
       [](Scene& s) {
         auth::token::Tokens tokens = s.world.env.signed_in();
         tokens.user_id.reset();
         // This case stores a fresh sign-in over the one prepared in the loop, so it has to set
         // the marker time again for the check below to hold.
         tokens.last_verified_at = 1000;
         s.world.env.store(tokens);
       },
       error("No user_id in cached tokens"),
       {},
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    auth::token::Tokens stale = scene.world.env.signed_in();
    // 1000 serves as a marker: a refresh that stores its answer replaces it, and one that fails
    // must leave it.
    stale.last_verified_at = 1000;
    scene.world.env.store(stale);
    c.arrange(scene);
    EXPECT_EQ(scene.refresh(), c.result);
    EXPECT_EQ(scene.world.states(), c.states);
    const Result<auth::token::Tokens> stored = scene.world.env.stored();
    // An empty stored_active stands for a deleted sign-in, so presence is compared first and the
    // fields are read only when there is something to read.
    ASSERT_EQ(stored.has_value(), c.stored_active.has_value());
    if (stored.has_value()) {
      EXPECT_EQ(stored->is_active, *c.stored_active);
      // Both sides are truth values. After a server error the time is still 1000 and the result is
      // an error, so false meets false; after a success both are true.
      EXPECT_EQ(stored->last_verified_at != 1000, c.result.has_value());
    }
    std::size_t updates = 0;
    for (const auto& heard : scene.world.events()) updates += heard.name == "user:updated";
    EXPECT_EQ(updates, c.announced ? 1U : 0U);
  }
}

// The three commands as the interface calls them, through a router table, on the
// process's own back-end client (BACKEND_URL at the stand-in).
namespace ipc_command = ipc;
// Both parameters of each command are injected: they come from the state registry and not from the
// caller, which is why call() can send an empty object.
struct Commands {
  static constexpr auto rows = std::tuple{
      ipc_command::async<"sign_out", &account::commands::sign_out>(ipc_command::injected,
                                                                   ipc_command::injected),
      ipc_command::async<"delete_account", &account::commands::delete_account>(
          ipc_command::injected, ipc_command::injected),
      ipc_command::async<"refresh_user_profile", &account::commands::refresh_user_profile>(
          ipc_command::injected, ipc_command::injected),
  };
};

// Hands the command to the router and waits for its answer, since the commands are asynchronous.
// The text begins with "json" for a result and "reject" for an error. The reply is shared, so it
// can outlive the handler call that received it.
std::string call(const platform::desktop::InvokeHandler& handler, std::string command) {
  auto reply = std::make_shared<router_test::FakeReply>();
  EXPECT_TRUE(handler(router_test::call(std::move(command), "{}"), reply));
  return reply->wait();
}

TEST(account_commands, answer_through_the_router_on_the_process_back_end) {
  if (!speaker::microphone::types::dev_build()) {
    GTEST_SKIP() << "only a development build honours BACKEND_URL";
  }
  Scene scene;
  ::setenv("BACKEND_URL", scene.world.env.server().base_url().c_str(), 1);
  auth::session::install();
  ASSERT_TRUE(db::backend::backend().has_value());
  ASSERT_EQ((*db::backend::backend())->base_url(), scene.world.env.server().base_url());
  // Lets the user database learn from the stored sign-in who is signed in. The source is set for
  // the whole process, so it is taken back at the end of the test.
  db::user_db::host::set_signed_in_source([] { return auth::require_logged_in(); });

  auto states = std::make_shared<platform::desktop::StateRegistry>();
  // Converted to the interface type, so that it is registered as a Desktop and not as the fake's
  // own class.
  states->manage(std::shared_ptr<platform::desktop::Desktop>(scene.world.desktop));
  states->manage(scene.world.manager);
  core::async::Runtime runtime({.threads = 2, .thread_name_prefix = "test-router"});
  runtime.start();
  const auto handler =
      ipc::router::make_invoke_handler_for<Commands>({.states = states, .runtime = &runtime});

  // Comes first because it needs the signed-in user that the sign-out then removes.
  EXPECT_EQ(call(handler, "refresh_user_profile"), "json null");
  EXPECT_EQ(call(handler, "sign_out"), "json null");
  EXPECT_EQ(scene.world.states(), std::vector<std::string>{"Unauthenticated"});
  EXPECT_EQ(scene.world.logged_out(), 1U);
  EXPECT_FALSE(scene.signed_in());
  EXPECT_EQ(scene.database_key(), std::nullopt);
  account::wait_for_logout_notices();
  EXPECT_EQ(scene.world.env.server().requests_for("/api/auth/logout").size(), 1U);
  // The read connection now finds nobody signed in.
  EXPECT_EQ(scene.world.env.run(db::user_db::connection_commands::warm_user_read_conn()),
            error("Unauthorized"));
  // After the sign-out both commands are refused, and neither refusal may announce another logout;
  // the total of 2 below depends on that.
  EXPECT_EQ(call(handler, "delete_account"), "reject Not logged in");
  EXPECT_EQ(call(handler, "refresh_user_profile"), "reject Not logged in");

  // Signed in again, the account is deleted.
  scene.world.env.store(scene.world.env.signed_in());
  EXPECT_EQ(call(handler, "delete_account"), "json null");
  EXPECT_EQ(scene.world.states().back(), "Unauthenticated: account_deleted");
  // Counted over the whole test: one from the sign-out and one from the deletion.
  EXPECT_EQ(scene.world.logged_out(), 2U);
  EXPECT_FALSE(scene.signed_in());
  // The worker threads are stopped and joined before the source is cleared and the states they use
  // go out of scope.
  runtime.stop();
  runtime.join();
  db::user_db::host::set_signed_in_source(nullptr);
}

}  // namespace
