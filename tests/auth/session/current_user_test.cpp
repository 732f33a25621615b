// Who is signed in: the quick answer for a session checked within the hour, the
// check first for an older one, and the small lookups of the user id.
#include "auth/session/current_user.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "auth/session/background.h"
#include "auth/support/log_capture.h"
#include "auth/token/refresh_session.h"
#include "auth/token/storage.h"
#include "session_world.h"

namespace {

using auth::user::UserProfile;
using platform::secrets::Error;
using std::chrono::seconds;
namespace session = auth::token::refresh::session;

constexpr std::string_view user_status_path = "/api/users/dev-user-1/status";

using Answer = Result<std::optional<UserProfile>>;

const UserProfile dev_user{"dev-user-1", "", "dev@brisvale.test", "Dev User", ""};

// Stores the development user verified `age` seconds before now.
void sign_in(session_test::World& world, std::int64_t age, bool active = true) {
  auth::token::Tokens tokens = world.env.signed_in();
  tokens.last_verified_at = world.env.now() - age;
  tokens.is_active = active;
  world.env.store(tokens);
}

core::async::JoinHandle<Answer> ask(session_test::World& world) {
  return world.env.runtime().spawn(
      auth::get_current_user(world.desktop, world.manager, world.context()));
}

TEST(current_user, a_session_checked_within_the_hour_answers_at_once) {
  struct Case {
    std::string name;
    std::int64_t age;  // seconds since the last check
    bool active;
    std::string state;
  };
  const Case cases[] = {
      {"just now", 0, true, "Online"},
      {"exactly an hour ago", 3600, true, "Online"},
      {"in the future", -86400, true, "Online"},
      {"inactive", 60, false, "Suspended: Account deactivated."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session_test::World world;
    sign_in(world, c.age, c.active);
    // The back end would keep any check waiting: the answer does not wait for one.
    world.use_back_end(world.silent_back_end());
    const std::size_t mark = log_test::mark();
    EXPECT_EQ(ask(world).wait(), dev_user);
    EXPECT_EQ(world.states(), (std::vector<std::string>{"Loading", c.state}));
    // The one-shot check and the poll were started behind the answer.
    ASSERT_TRUE(world.timer->wait_for_pending(2));
    std::vector<seconds> waits = world.timer->pending();
    std::sort(waits.begin(), waits.end());
    EXPECT_EQ(waits, (std::vector<seconds>{seconds(10), auth::session::background::poll_pause}));
    EXPECT_TRUE(auth::session::background::is_poll_running());
    EXPECT_EQ(log_test::messages_since(mark, "[auth]"),
              (std::vector<std::string>{
                  "[auth] get_current_user: logged in as dev@brisvale.test (user_id: dev-user-1)",
                  "[auth] Session is fresh (<1h), showing dashboard immediately"}));
  }
}

TEST(current_user, an_older_session_is_checked_before_the_answer) {
  struct Case {
    std::string name;
    std::int64_t age;
  };
  const Case cases[] = {{"an hour and a second", 3601}, {"never checked", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session_test::World world;
    if (c.age < 0) {
      auth::token::Tokens tokens = world.env.signed_in();
      tokens.last_verified_at = 0;
      world.env.store(tokens);
    } else {
      sign_in(world, c.age);
    }
    world.use_back_end(world.silent_back_end());
    auto answer = ask(world);
    // The check waits for the back end, for at most 5 seconds, before anything is answered.
    ASSERT_TRUE(world.timer->wait_for_pending(std::vector<seconds>{seconds(5)}));
    EXPECT_EQ(world.states(), std::vector<std::string>{"Loading"});
    world.timer->advance(seconds(5));
    EXPECT_EQ(answer.wait(), dev_user);
    EXPECT_EQ(world.states(), (std::vector<std::string>{
                                  "Loading", "Offline: You're offline. AI features unavailable."}));
    EXPECT_EQ(world.timer->history(), std::vector<seconds>{seconds(5)});
    EXPECT_FALSE(auth::session::background::is_poll_running());
  }
}

TEST(current_user, what_the_check_of_an_older_session_leads_to) {
  struct Case {
    std::string name;
    std::function<void(session_test::World&)> arrange;
    Answer answer;
    std::vector<std::string> states;
    bool poll = false;
    bool signed_in = true;
    std::string logged;  // the last "[auth]" line
  };
  const Case cases[] = {
      {"active",
       [](session_test::World&) {},
       dev_user,
       {"Loading", "Online"},
       true,
       true,
       "[auth] Session is stale (>1h old), validating before showing dashboard..."},
      {"deactivated",
       [](session_test::World& w) {
         devserver::User user = *w.env.server().user(stand_in::user_id);
         user.is_active = false;
         ASSERT_TRUE(w.env.server().add_user(user).has_value());
       },
       dev_user,
       {"Loading", "Suspended: Your account has been deactivated. Contact support."},
       false,
       true,
       "[auth] Session is stale (>1h old), validating before showing dashboard..."},
      {"back end error",
       [](session_test::World& w) {
         w.env.server().queue("GET", std::string(user_status_path), {.status = 500});
       },
       dev_user,
       {"Loading", "Offline: You're offline. AI features unavailable."},
       false,
       true,
       "[auth] Validation failed (network): API error: 500 Internal Server Error"},
      {"no user id",
       [](session_test::World& w) {
         auth::token::Tokens tokens = *w.env.stored();
         tokens.user_id.reset();
         w.env.store(tokens);
       },
       UserProfile{std::nullopt, "", "dev@brisvale.test", "Dev User", ""},
       {"Loading", "Offline"},
       false,
       true,
       "[auth] Validation error: No user_id in cached tokens"},
      {"expired",
       [](session_test::World& w) {
         w.env.server().queue("GET", std::string(user_status_path), {.status = 401});
       },
       std::optional<UserProfile>(),
       {"Loading", "Unauthenticated: Session expired. Please sign in again."},
       false,
       false,
       "[auth] Session expired (401/404), forcing logout"},
      {"expired, and the stored sign-in cannot be deleted",
       [](session_test::World& w) {
         w.env.server().queue("GET", std::string(user_status_path), {.status = 404});
         w.env.items().fail_operation(
             "remove",
             Error{Error::Kind::unavailable, "Couldn't access platform secure storage: locked"});
       },
       error("Couldn't access platform secure storage: locked"),
       {"Loading"},
       false,
       true,
       "[auth] Session expired (401/404), forcing logout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session_test::World world;
    sign_in(world, 7200);
    c.arrange(world);
    const std::uint64_t generation = session::session_generation();
    const std::size_t mark = log_test::mark();
    EXPECT_EQ(ask(world).wait(), c.answer);
    EXPECT_EQ(world.states(), c.states);
    EXPECT_EQ(auth::session::background::is_poll_running(), c.poll);
    EXPECT_EQ(world.env.stored().has_value(), c.signed_in);
    const bool expired = c.name.starts_with("expired");
    EXPECT_EQ(session::session_generation() - generation, expired ? 1U : 0U);
    // This path announces no sign-out.
    EXPECT_EQ(world.logged_out(), 0U);
    const std::vector<std::string> lines = log_test::messages_since(mark, "[auth]");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.logged);
  }
}

TEST(current_user, nobody_signed_in_is_no_user) {
  session_test::World world;
  EXPECT_EQ(ask(world).wait(), Answer(std::nullopt));
  EXPECT_EQ(world.states(), (std::vector<std::string>{"Loading", "Unauthenticated"}));
  EXPECT_FALSE(auth::session::background::is_poll_running());
  // A record of another back end counts as nobody too.
  auth::token::Tokens other = world.env.signed_in();
  other.schema_version = 2;
  other.backend_origin = "https://elsewhere.example";
  world.env.items().put(auth::token::storage::service_name(), "google_oauth_tokens",
                        auth::token::to_json(other));
  auth::token::storage::invalidate_cache();
  EXPECT_EQ(ask(world).wait(), Answer(std::nullopt));
}

TEST(current_user, the_user_id_lookups) {
  session_test::World world;
  EXPECT_EQ(auth::require_logged_in(), error("Unauthorized"));
  EXPECT_EQ(auth::get_current_user_id(), error("Not logged in"));
  auth::token::Tokens tokens = world.env.signed_in();
  tokens.user_id.reset();
  world.env.store(tokens);
  EXPECT_EQ(auth::require_logged_in(), error("Unauthorized"));
  EXPECT_EQ(auth::get_current_user_id(), Result<std::optional<std::string>>(std::nullopt));
  world.env.store(world.env.signed_in());
  EXPECT_EQ(auth::require_logged_in(), "dev-user-1");
  EXPECT_EQ(auth::get_current_user_id(), Result<std::optional<std::string>>("dev-user-1"));
}

TEST(current_user, the_profile_is_announced_as_user_updated) {
  session_test::World world;
  const std::size_t mark = log_test::mark();
  auth::emit_cached_user_updated(*world.desktop);  // nothing stored: nothing sent
  EXPECT_TRUE(world.events().empty());
  world.env.store(world.env.signed_in());
  auth::emit_cached_user_updated(*world.desktop);
  auth::emit_user_updated(*world.desktop, UserProfile{std::nullopt, "g", "a@b.c", "A", "x"});
  EXPECT_EQ(world.events(),
            (std::vector<session_test::Heard>{
                {"user:updated", R"({"id":"dev-user-1","google_id":"","email":"dev@brisvale.test",)"
                                 R"("name":"Dev User","avatar_url":""})"},
                {"user:updated",
                 R"({"id":null,"google_id":"g","email":"a@b.c","name":"A","avatar_url":"x"})"}}));
  world.desktop->fail_call(world.desktop->operation_count() + 1);
  auth::emit_user_updated(*world.desktop, dev_user);
  EXPECT_EQ(
      log_test::messages_since(mark, "[auth]"),
      (std::vector<std::string>{"[auth] \xE2\x9C\x85 user:updated emitted for dev@brisvale.test",
                                "[auth] \xE2\x9C\x85 user:updated emitted for a@b.c",
                                "[auth] Failed to emit user:updated event: fake failure"}));
}

}  // namespace
