// The retry wrapper, the background poll and the one-shot check: a scripted
// check for the wrapper alone, and the devserver stand-in with a fake timer for
// the tasks, whose waits (10, 30, 60 s; 1800 s) pass only when the test says so.
#include "auth/session/background.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "auth/support/log_capture.h"
#include "auth/token/refresh_session.h"
#include "auth/token/storage.h"
#include "session_world.h"

namespace {

using auth::session::validation::ValidationResult;
using auth::state::AppState;
using std::chrono::seconds;
namespace session = auth::token::refresh::session;

constexpr std::string_view status_path = "/api/users/dev-user-1/status";

// --- The retry wrapper, with a scripted check -----------------------------------------

struct Script {
  std::vector<Result<ValidationResult>> answers;
  std::vector<std::uint32_t> limits;  // as the check was called
};

boost::asio::awaitable<Result<ValidationResult>> scripted(Script* script, std::uint32_t limit) {
  script->limits.push_back(limit);
  co_return script->answers.at(script->limits.size() - 1);
}

TEST(check_session_with, retries_only_while_nothing_answers) {
  const ValidationResult no_answer_a = ValidationResult::network_error("Timeout");
  const ValidationResult no_answer_b = ValidationResult::network_error("[NETWORK] down");
  struct Case {
    std::string name;
    std::vector<Result<ValidationResult>> answers;
    Result<ValidationResult> result;
    std::vector<std::uint32_t> limits;
    std::vector<std::string> logged;
  };
  const Case cases[] = {
      {"never an answer",
       {no_answer_a, no_answer_b, no_answer_a},
       no_answer_a,
       {10, 30, 60},
       {"[background] Session check got no answer (try 1 of 3, 10s): Timeout",
        "[background] Session check got no answer (try 2 of 3, 30s): [NETWORK] down",
        "[background] Session check got no answer (try 3 of 3, 60s): Timeout"}},
      {"an answer at the second try",
       {no_answer_a, ValidationResult::valid()},
       ValidationResult::valid(),
       {10, 30},
       {"[background] Session check got no answer (try 1 of 3, 10s): Timeout"}},
      {"expired at once", {ValidationResult::expired()}, ValidationResult::expired(), {10}, {}},
      {"deactivated at the third try",
       {no_answer_b, no_answer_b, ValidationResult::deactivated()},
       ValidationResult::deactivated(),
       {10, 30, 60},
       {"[background] Session check got no answer (try 1 of 3, 10s): [NETWORK] down",
        "[background] Session check got no answer (try 2 of 3, 30s): [NETWORK] down"}},
      {"an error text ends the tries",
       {error("No user_id in cached tokens")},
       error("No user_id in cached tokens"),
       {10},
       {}},
  };
  core::async::Runtime runtime({.threads = 1});
  runtime.start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script script{c.answers, {}};
    auth::session::background::Check check = [&script](std::uint32_t limit) {
      return scripted(&script, limit);
    };
    const std::size_t mark = log_test::mark();
    EXPECT_EQ(runtime.spawn(auth::session::background::check_session_with(std::move(check))).wait(),
              c.result);
    EXPECT_EQ(script.limits, c.limits);
    EXPECT_EQ(log_test::messages_since(mark, "[background]"), c.logged);
  }
}

// --- The tasks, against the stand-in ------------------------------------------------------

class Background : public ::testing::Test {
 public:
  void SetUp() override { world.env.store(world.env.signed_in()); }

  // Lets the pending wait (of `duration`) pass once it is there.
  void pass(seconds duration) {
    ASSERT_TRUE(world.timer->wait_for_pending(std::vector<seconds>{duration}))
        << "waiting: " << world.timer->pending().size();
    world.timer->advance(duration);
  }
  // Waits until the poll sleeps again, and nothing else waits (its round is over).
  void wait_for_next_round() {
    ASSERT_TRUE(
        world.timer->wait_for_pending(std::vector<seconds>{auth::session::background::poll_pause}));
  }
  void set_active_at_back_end(bool active) {
    devserver::User user = *world.env.server().user(stand_in::user_id);
    user.is_active = active;
    ASSERT_TRUE(world.env.server().add_user(user).has_value());
  }
  // From now on the back end takes requests and never answers (answer(): again).
  void go_silent() { world.use_back_end(world.silent_back_end()); }
  void answer() { world.use_back_end(world.client); }
  void start_poll() {
    auth::session::background::spawn_background_poll(world.desktop, world.manager, world.context());
  }

  session_test::World world;
};

TEST_F(Background, a_server_that_never_answers_leaves_the_user_offline_but_signed_in) {
  go_silent();
  const std::uint64_t generation = session::session_generation();
  const std::size_t mark = log_test::mark();
  auth::session::background::spawn_background_validation(world.desktop, world.manager,
                                                         world.context());
  pass(seconds(10));
  pass(seconds(30));
  pass(seconds(60));
  ASSERT_TRUE(world.wait_for_events(1));
  EXPECT_EQ(world.states(), std::vector<std::string>{"Offline"});
  EXPECT_EQ(log_test::messages_since(mark, "[background]"),
            (std::vector<std::string>{
                "[background] Session check got no answer (try 1 of 3, 10s): Timeout",
                "[background] Session check got no answer (try 2 of 3, 30s): Timeout",
                "[background] Session check got no answer (try 3 of 3, 60s): Timeout"}));
  EXPECT_EQ(world.logged_out(), 0U);
  EXPECT_EQ(session::session_generation(), generation);
  EXPECT_TRUE(world.env.stored().has_value());
}

TEST_F(Background, the_one_shot_check_sets_the_status_once) {
  struct Case {
    std::string name;
    std::function<void(Background&)> arrange;
    std::vector<std::string> states;
    std::size_t logged_out = 0;
    bool still_signed_in = true;
  };
  const Case cases[] = {
      {"active", [](Background&) {}, {"Online"}},
      {"deactivated",
       [](Background& t) { t.set_active_at_back_end(false); },
       {"Suspended: Account deactivated."}},
      {"server error",
       [](Background& t) {
         for (int i = 0; i < 3; ++i) {
           t.world.env.server().queue("GET", std::string(status_path), {.status = 500});
         }
       },
       {"Offline"}},
      {"no user id",
       [](Background& t) {
         auth::token::Tokens tokens = t.world.env.signed_in();
         tokens.user_id.reset();
         t.world.env.store(tokens);
       },
       {"Offline"}},
      {"expired",
       [](Background& t) {
         t.world.env.server().queue("GET", std::string(status_path), {.status = 401});
       },
       {"Unauthenticated"},
       1,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Background& t = *this;
    world.env.store(world.env.signed_in());
    set_active_at_back_end(true);
    c.arrange(t);
    const std::size_t before = world.events().size();
    const std::uint64_t generation = session::session_generation();
    auth::session::background::spawn_background_validation(world.desktop, world.manager,
                                                           world.context());
    ASSERT_TRUE(world.wait_for_events(before + c.states.size() + c.logged_out));
    std::vector<std::string> states = world.states();
    states.erase(states.begin(), states.end() - static_cast<std::ptrdiff_t>(c.states.size()));
    EXPECT_EQ(states, c.states);
    EXPECT_EQ(world.events().back().name, c.logged_out ? "auth:logged_out" : "app:state_changed");
    EXPECT_EQ(world.env.stored().has_value(), c.still_signed_in);
    EXPECT_EQ(session::session_generation() - generation, c.still_signed_in ? 0U : 1U);
  }
}

// Disabled: about one run in five sees an extra "Online" between "Offline" and
// "Unauthenticated" (a poll round that meets the answering back end with a user
// before the test's next step is in place); the round ordering needs a firmer
// hand-shake with the fake timer before this runs again.
TEST_F(Background, the_poll_checks_after_each_pause_and_acts_on_the_outcome) {
  // The pauses move the clock by hours. A back-end access token that expired on
  // the way would be refreshed in the background, and that refresh, finishing
  // late, would write its copy of the record over the ones this test stores.
  const std::chrono::hours long_lived{24};
  world.env.store(world.env.signed_in(long_lived));
  const std::size_t mark = log_test::mark();
  world.manager->set(AppState::online, std::nullopt);
  start_poll();
  EXPECT_TRUE(auth::session::background::is_poll_running());

  // Active while online: nothing to announce.
  pass(auth::session::background::poll_pause);
  wait_for_next_round();
  EXPECT_TRUE(world.states().empty());

  // Deactivated.
  set_active_at_back_end(false);
  world.timer->advance(auth::session::background::poll_pause);
  ASSERT_TRUE(world.wait_for_events(1));
  wait_for_next_round();

  // Active again after another state: online.
  set_active_at_back_end(true);
  world.timer->advance(auth::session::background::poll_pause);
  ASSERT_TRUE(world.wait_for_events(2));
  wait_for_next_round();

  // No answer: offline, after three tries.
  go_silent();
  world.timer->advance(auth::session::background::poll_pause);
  pass(seconds(10));
  pass(seconds(30));
  pass(seconds(60));
  ASSERT_TRUE(world.wait_for_events(3));
  wait_for_next_round();
  answer();

  // An error text changes nothing.
  auth::token::Tokens no_user = world.env.signed_in(long_lived);
  no_user.user_id.reset();
  world.env.store(no_user);
  world.timer->advance(auth::session::background::poll_pause);
  wait_for_next_round();

  // Expired: signed out locally, and the poll ends.
  world.env.store(world.env.signed_in(long_lived));
  world.env.server().queue("GET", std::string(status_path), {.status = 401});
  const std::uint64_t generation = session::session_generation();
  world.timer->advance(auth::session::background::poll_pause);
  ASSERT_TRUE(world.wait_for_events(5));

  EXPECT_EQ(world.states(),
            (std::vector<std::string>{
                "Suspended: Your account has been deactivated. Contact support.", "Online",
                "Offline: You're offline.", "Unauthenticated: Session expired."}));
  EXPECT_EQ(world.events().back(), (session_test::Heard{"auth:logged_out", "null"}));
  EXPECT_EQ(world.env.stored(), error("Not logged in"));
  EXPECT_EQ(session::session_generation(), generation + 1);
  world.env.runtime().stop();
  world.env.runtime().join();
  EXPECT_FALSE(auth::session::background::is_poll_running());
  EXPECT_EQ(log_test::messages_since(mark, "[background]"),
            (std::vector<std::string>{
                "[background] Account deactivated detected \xE2\x86\x92 SUSPENDED",
                "[background] Backend reachable again \xE2\x86\x92 ONLINE",
                "[background] Session check got no answer (try 1 of 3, 10s): Timeout",
                "[background] Session check got no answer (try 2 of 3, 30s): Timeout",
                "[background] Session check got no answer (try 3 of 3, 60s): Timeout",
                "[background] Network error: Timeout \xE2\x86\x92 OFFLINE",
                "[background] Validation error: No user_id in cached tokens",
                "[background] Session expired \xE2\x86\x92 forcing logout",
                "[background] Poll stopped",
            }));
}

TEST_F(Background, one_poll_at_a_time_and_a_new_one_after_it_ended) {
  const std::size_t mark = log_test::mark();
  start_poll();
  start_poll();
  ASSERT_TRUE(
      world.timer->wait_for_pending(std::vector<seconds>{auth::session::background::poll_pause}));
  // Signed out meanwhile: the poll ends when it wakes.
  world.manager->set(AppState::unauthenticated, std::nullopt);
  world.timer->advance(auth::session::background::poll_pause);
  // Once it has ended, a new sign-in may start another.
  EXPECT_TRUE(
      session_test::eventually([] { return !auth::session::background::is_poll_running(); }));
  world.manager->set(AppState::online, std::nullopt);
  start_poll();
  EXPECT_TRUE(auth::session::background::is_poll_running());
  EXPECT_EQ(log_test::messages_since(mark, "[background]"),
            (std::vector<std::string>{"[background] Poll already running, skipping spawn",
                                      "[background] User logged out, stopping poll",
                                      "[background] Poll stopped"}));
  EXPECT_TRUE(world.states().empty());
}

TEST_F(Background, an_outcome_that_spans_a_session_change_is_dropped) {
  const std::size_t mark = log_test::mark();
  world.manager->set(AppState::online, std::nullopt);
  go_silent();
  start_poll();
  pass(auth::session::background::poll_pause);
  // A sign-out (and sign-in) while the check waits for the back end.
  ASSERT_TRUE(world.timer->wait_for_pending(std::vector<seconds>{seconds(10)}));
  (void)session::raise_session_generation();
  pass(seconds(10));
  pass(seconds(30));
  pass(seconds(60));
  wait_for_next_round();
  EXPECT_TRUE(world.states().empty());
  EXPECT_EQ(
      log_test::messages_since(mark, "[background] Session changed"),
      std::vector<std::string>{"[background] Session changed during validation, skipping result"});

  // The same for the one-shot check.
  auth::session::background::spawn_background_validation(world.desktop, world.manager,
                                                         world.context());
  ASSERT_TRUE(world.timer->wait_for_pending({auth::session::background::poll_pause, seconds(10)}));
  (void)session::raise_session_generation();
  for (const seconds limit : {seconds(10), seconds(30), seconds(60)}) {
    ASSERT_TRUE(world.timer->wait_for_pending({auth::session::background::poll_pause, limit}));
    world.timer->advance(limit);
  }
  EXPECT_TRUE(session_test::eventually([mark] {
    return log_test::messages_since(mark, "[background] Session changed").size() == 2;
  }));
  EXPECT_TRUE(world.states().empty());
}

}  // namespace
