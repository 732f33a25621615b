// Forgetting a session the back end no longer accepts: the record goes, the
// generation rises, and the windows hear the reason once, also when the record
// cannot be deleted.
#include "auth/session/invalidate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "auth/support/log_capture.h"
#include "auth/token/refresh_session.h"
#include "session_world.h"

namespace {

using platform::secrets::Error;
namespace session = auth::token::refresh::session;

TEST(session_invalidate, forgets_the_record_and_tells_the_windows_once) {
  for (const bool store_fails : {false, true}) {
    SCOPED_TRACE(store_fails ? "the store cannot be cleared" : "cleared");
    session_test::World world;
    world.env.store(world.env.signed_in());
    // Removal keeps failing from here on, so a second attempt inside invalidate() could not hide
    // the failure.
    if (store_fails) {
      world.env.items().fail_operation(
          "remove", Error{Error::Kind::unavailable, "Couldn't access platform secure storage"},
          platform::secrets::fake::FailMode::from_then_on);
    }
    // Read after the session is stored, so the later comparison with generation + 1 measures
    // invalidate() alone.
    const std::uint64_t generation = session::session_generation();
    const std::size_t mark = log_test::mark();
    auth::session::invalidate(*world.desktop, "session_expired");
    EXPECT_EQ(world.events(),
              (std::vector<session_test::Heard>{
                  {"auth:session-invalidated", R"({"reason":"session_expired"})"}}));
    EXPECT_EQ(session::session_generation(), generation + 1);
    // A removal that fails leaves the record in place; the event and the raised generation above
    // are expected all the same.
    EXPECT_EQ(world.env.stored().has_value(), store_fails);
    const std::vector<std::string> logged = log_test::messages_since(mark, "[session::invalidate]");
    // Success must stay silent under this prefix, while a failed removal logs one line.
    EXPECT_EQ(logged.size(), store_fails ? 1U : 0U);
    if (store_fails) {
      EXPECT_TRUE(logged[0].starts_with("[session::invalidate] token::clear failed: "))
          << logged[0];
    }
  }
}

TEST(session_invalidate, a_failed_emit_is_logged) {
  session_test::World world;
  world.env.store(world.env.signed_in());
  // Counted from the operations made so far, so work done while the World was set up does not
  // matter: after 3 operations the fourth fails, which here is the emit.
  world.desktop->fail_call(world.desktop->operation_count() + 1);
  const std::size_t mark = log_test::mark();
  auth::session::invalidate(*world.desktop, "session_expired");
  EXPECT_TRUE(world.events().empty());
  // The record goes even though no listener heard the reason.
  EXPECT_FALSE(world.env.stored().has_value());
  EXPECT_EQ(log_test::messages_since(mark, "[session::invalidate]"),
            std::vector<std::string>{"[session::invalidate] emit failed: fake failure"});
}

}  // namespace
