/*
 * Checks the two process-wide registrations of backend_link, the environment and the bearer
 * source: the answers with nothing registered, the use of registered functions, and the return of
 * the defaults. Each bearer() call drives the coroutine to its end on an io_context of its own.
 */
#include "auth/token/backend_link.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <string>

#include "core/async_test_support.h"

namespace {

namespace link = auth::token::backend_link;

Result<std::string> bearer() {
  boost::asio::io_context context;
  return core::async::testing::run(context, link::bearer_token());
}

// Undoes every registration, so no test sees another's.
struct BackendLink : ::testing::Test {
  ~BackendLink() override {
    link::set_environment({});
    link::set_bearer_source(nullptr);
  }
};

TEST_F(BackendLink, unregistered_answers_as_for_no_sign_in) {
  // Cleared here as well, because the fixture clears only after a test.
  link::set_environment({});
  link::set_bearer_source(nullptr);
  EXPECT_EQ(link::environment().base_url(), error("the back-end client is not installed"));
  EXPECT_EQ(link::environment().clock, &core::clock::system_clock());
  EXPECT_EQ(bearer(), error("Not logged in"));
}

TEST_F(BackendLink, registered_functions_answer_and_null_restores_the_default) {
  core::clock::ManualClock clock;
  link::set_environment(
      {.base_url = []() -> Result<std::string> { return "http://h:1"; }, .clock = &clock});
  link::set_bearer_source([]() -> boost::asio::awaitable<Result<std::string>> {
    co_return error("Unauthenticated: refresh expired");
  });
  EXPECT_EQ(link::environment().base_url(), "http://h:1");
  EXPECT_EQ(link::environment().clock, &clock);
  EXPECT_EQ(bearer(), error("Unauthenticated: refresh expired"));

  // Replaces the source registered above, with no reset in between.
  link::set_bearer_source([]() -> boost::asio::awaitable<Result<std::string>> { co_return "t0k"; });
  EXPECT_EQ(bearer(), "t0k");

  // A null clock means the system clock, so the address of the local clock is no longer registered
  // when this test ends.
  link::set_environment({.base_url = {}, .clock = nullptr});
  link::set_bearer_source(nullptr);
  EXPECT_EQ(link::environment().clock, &core::clock::system_clock());
  EXPECT_EQ(bearer(), error("Not logged in"));
}

}  // namespace
