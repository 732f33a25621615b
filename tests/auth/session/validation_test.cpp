// One session check against the devserver stand-in: what the back end's answer
// (or its silence) becomes, and what is written back.
#include "auth/session/validation.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "auth/token/refresh_session.h"
#include "auth/token/storage.h"
#include "session_world.h"

namespace {

using auth::session::validation::ValidationResult;
using platform::secrets::Error;
namespace session = auth::token::refresh::session;

// Belongs to the user id that signed_in() puts in the record; a case that changes the id is asked
// for under another path.
constexpr std::string_view validation_status_path = "/api/users/dev-user-1/status";

class Validation : public ::testing::Test {
 protected:
  // The limit is in seconds and runs on the fake timer. Nothing advances that timer in the tests
  // that call this helper, so the default of 10 never elapses there, however slow the machine;
  // moving env.clock() changes the wall time but wakes no sleeper.
  Result<ValidationResult> validate(std::uint32_t limit = 10) {
    return world.env.run(auth::session::validation::validate_session(limit, world.context()));
  }
  session_test::World world;
};

TEST_F(Validation, an_answer_is_recorded_in_the_stored_record) {
  struct Case {
    bool active_at_back_end;
    ValidationResult result;
  };
  // The third case repeats the first so that the way back from deactivated to valid is covered
  // too.
  const Case cases[] = {{true, ValidationResult::valid()},
                        {false, ValidationResult::deactivated()},
                        {true, ValidationResult::valid()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.active_at_back_end);
    auth::token::Tokens tokens = world.env.signed_in();
    // Stored as the opposite of the coming answer, with an old time, so that the checks below
    // cannot pass unless the record was really rewritten.
    tokens.is_active = !c.active_at_back_end;
    tokens.last_verified_at = 5;
    world.env.store(tokens);
    (void)session::raise_session_generation();
    devserver::User user = *world.env.server().user(stand_in::user_id);
    user.is_active = c.active_at_back_end;
    ASSERT_TRUE(world.env.server().add_user(user).has_value());
    // Moved after the record is stored, so the expected time can only come from the check itself.
    world.env.clock().advance(std::chrono::seconds(90));

    EXPECT_EQ(validate(), c.result);
    const Result<auth::token::Tokens> after = world.env.stored();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->is_active, c.active_at_back_end);
    EXPECT_EQ(after->last_verified_at, world.env.now());
  }
  const auto sent = world.env.server().requests_for(validation_status_path);
  // One request for each case. The assertion also keeps back() off an empty list.
  ASSERT_EQ(sent.size(), 3U);
  EXPECT_EQ(sent.back().method, "GET");
  EXPECT_EQ(sent.back().header("authorization"),
            "Bearer " + *world.env.stored()->backend_access_token);
}

TEST_F(Validation, expiry_is_read_from_the_status_never_from_the_wording) {
  struct Case {
    std::string name;
    std::function<void(auth::token::Tokens&)> change;  // of the stored record
    std::optional<devserver::Scripted> status_answer;
    std::optional<devserver::Scripted> refresh_answer;
    ValidationResult result;
  };
  // An expiry time of 0 has long passed, so those cases need a new bearer token first and the
  // scripted refresh answer decides: 401 gives expired, 500 a network error. The id "u-401-404"
  // puts both numbers into the path as well as the body, yet the status 503 still gives a network
  // error. The last case answers with `active` where `is_active` is required.
  const Case cases[] = {
      {"401", nullptr, devserver::Scripted{.status = 401, .body = R"({"code":"unauthorized"})"},
       std::nullopt, ValidationResult::expired()},
      {"404 from the stand-in for an id that is not the caller's",
       [](auth::token::Tokens& t) { t.user_id = "someone-else"; }, std::nullopt, std::nullopt,
       ValidationResult::expired()},
      {"a bearer token refused for want of back-end tokens",
       [](auth::token::Tokens& t) { t.backend_access_token.reset(); }, std::nullopt, std::nullopt,
       ValidationResult::expired()},
      {"a refresh refused by the back end",
       [](auth::token::Tokens& t) { t.backend_access_expires_at = 0; }, std::nullopt,
       devserver::Scripted{.status = 401, .body = R"({"code":"refresh_revoked"})"},
       ValidationResult::expired()},
      {"a server error that mentions 401 and 404",
       [](auth::token::Tokens& t) { t.user_id = "u-401-404"; },
       devserver::Scripted{.status = 503, .body = R"({"error":"upstream 401 404"})"}, std::nullopt,
       ValidationResult::network_error("API error: 503 Service Unavailable")},
      {"a bearer token that could not be refreshed",
       [](auth::token::Tokens& t) { t.backend_access_expires_at = 0; }, std::nullopt,
       devserver::Scripted{.status = 500},
       ValidationResult::network_error("[NETWORK] HTTP 500 Internal Server Error")},
      {"an answer that is not an account status", nullptr,
       devserver::Scripted{.body = R"({"active":true})"}, std::nullopt,
       ValidationResult::network_error("Failed to parse response: error decoding response body "
                                       "for url (" +
                                       world.env.server().base_url() +
                                       "/api/users/dev-user-1/status): missing field `is_active`")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auth::token::Tokens tokens = world.env.signed_in();
    if (c.change) c.change(tokens);
    world.env.store(tokens);
    (void)session::raise_session_generation();
    // Read back after the case's change is stored, so a difference later can only come from the
    // check.
    const Result<auth::token::Tokens> before = world.env.stored();
    if (c.status_answer) {
      // Built from the changed record, because the script must wait on the path the check will ask
      // for, such as /api/users/u-401-404/status.
      world.env.server().queue("GET", "/api/users/" + *tokens.user_id + "/status",
                               *c.status_answer);
    }
    if (c.refresh_answer) world.env.server().queue("POST", "/api/auth/refresh", *c.refresh_answer);
    EXPECT_EQ(validate(), c.result);
    // Leaves two cases to compare, the 503 and the unreadable answer: a network error must not
    // touch the record. Expired results and cases with a scripted refresh are not held to this.
    if (c.result.kind != ValidationResult::Kind::expired && !c.refresh_answer) {
      EXPECT_EQ(world.env.stored(), before);
    }
  }
}

TEST_F(Validation, failures_before_the_request_are_error_texts) {
  // Nothing is stored yet, so the check stops at the missing record; each following step repairs
  // one cause and meets the next.
  EXPECT_EQ(validate(), error("Not logged in"));
  auth::token::Tokens tokens = world.env.signed_in();
  tokens.user_id.reset();
  world.env.store(tokens);
  EXPECT_EQ(validate(), error("No user_id in cached tokens"));

  world.env.store(world.env.signed_in());
  auth::session::Context ctx = world.context();
  ctx.backend = []() -> Result<std::shared_ptr<const db::backend::BackendClient>> {
    return error("Failed to build HTTP client: no TLS");
  };
  EXPECT_EQ(world.env.run(auth::session::validation::validate_session(10, std::move(ctx))),
            error("Failed to build HTTP client: no TLS"));
  // None of the three failures may have reached the server.
  EXPECT_EQ(world.env.server().requests_for(validation_status_path).size(), 0U);
}

TEST_F(Validation, an_answer_that_cannot_be_recorded_is_an_error_text) {
  world.env.store(world.env.signed_in());
  // Armed after store(), which has to write the record itself. Reading still works, so the check
  // gets its answer and fails when writing it back.
  world.env.items().fail_operation(
      "set", Error{Error::Kind::unavailable, "Couldn't access platform secure storage: locked"});
  EXPECT_EQ(validate(), error("Couldn't access platform secure storage: locked"));
}

TEST_F(Validation, a_back_end_that_cannot_be_reached_is_a_network_error) {
  world.env.store(world.env.signed_in());
  // A server is started and stopped again to obtain an address where nothing listens any more; its
  // URL is taken while it still runs.
  auto closed = devserver::Server::start({});
  ASSERT_TRUE(closed.has_value());
  auto unreachable = db::backend::BackendClient::create({.base_url = (*closed)->base_url()});
  (*closed)->stop();
  ASSERT_TRUE(unreachable.has_value());
  auth::session::Context ctx = world.context();
  ctx.backend = [c = *unreachable]() -> Result<std::shared_ptr<const db::backend::BackendClient>> {
    return c;
  };
  EXPECT_EQ(world.env.run(auth::session::validation::validate_session(10, std::move(ctx))),
            ValidationResult::network_error(
                "[NETWORK] Couldn't reach the server. Please check your internet connection."));
}

TEST_F(Validation, a_back_end_that_never_answers_times_out_at_the_limit) {
  world.env.store(world.env.signed_in());
  const Result<auth::token::Tokens> before = world.env.stored();
  // The answer would be a good one but is held back for an hour, so the limit has to end the
  // check.
  world.env.server().queue("GET", std::string(validation_status_path),
                           {.body = R"({"is_active":true})", .delay = std::chrono::hours(1)});
  // Spawned, not run to its end, because this thread must advance the timer while the check is
  // waiting.
  auto check =
      world.env.runtime().spawn(auth::session::validation::validate_session(30, world.context()));
  // The sleep must be registered before time moves. If the timer were advanced to 30 first, a
  // sleep begun afterwards would be due at 60 and never wake.
  ASSERT_TRUE(world.timer->wait_for_pending(1));
  EXPECT_EQ(world.timer->pending(), std::vector<std::chrono::seconds>{std::chrono::seconds(30)});
  world.timer->advance(std::chrono::seconds(30));
  EXPECT_EQ(check.wait(), ValidationResult::network_error("Timeout"));
  EXPECT_EQ(world.env.stored(), before);
}

}  // namespace
