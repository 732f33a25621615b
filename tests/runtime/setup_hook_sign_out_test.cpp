// The setup hook wires the sign-out teardown: after it has run, the session
// checks end an expired session through the teardown, not the token-only path.
#include <gtest/gtest.h>

#include "auth/session/local_logout.h"
#include "runtime/setup_hook.h"

namespace {

TEST(setup_hook_sign_out, installs_the_teardown_for_expired_sessions) {
  auth::session::set_local_logout_handler(nullptr);
  ASSERT_TRUE(runtime::setup_hook::run({}).has_value());
  EXPECT_NE(auth::session::local_logout_handler(), nullptr);
  auth::session::set_local_logout_handler(nullptr);
}

}  // namespace
