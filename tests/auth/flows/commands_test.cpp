// The sign-in and Calendar commands as the interface calls them: through a
// router table, with the scripted browser as the default browser.
#include "auth/flows/commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "auth/support/log_capture.h"
#include "core/runtime.h"
#include "ipc/command.h"
#include "ipc/router.h"
#include "ipc/router_fixture.h"
#include "platform/desktop/state_registry.h"
#include "signin_world.h"

namespace {

namespace ipc_command = ipc;
namespace commands = auth::flows::commands;

// The table given to make_invoke_handler_for, which takes this type as its template argument. Each
// row ties a command name to its function at compile time, and the names are what the tests pass
// to Router::call.
struct Commands {
  static constexpr auto rows = std::tuple{
      ipc_command::async<"sign_in_with_google", &commands::sign_in_with_google>(),
      ipc_command::async<"sign_in_with_microsoft", &commands::sign_in_with_microsoft>(),
      ipc_command::async<"sign_in_with_browser", &commands::sign_in_with_browser>(),
      ipc_command::async<"connect_google_calendar", &commands::connect_google_calendar>(),
  };
};

// Owns a runtime and the handler that runs commands on it. The capture hook is set through a free
// function and points back into this object, so use one Router at a time and don't let the hook
// outlive it.
class Router {
 public:
  Router() {
    runtime_.start();
    handler_ = ipc::router::make_invoke_handler_for<Commands>(
        {.states = std::make_shared<platform::desktop::StateRegistry>(), .runtime = &runtime_});
    commands::set_clear_start_capture_request([this] { ++cleared; });
  }
  ~Router() {
    // The hook captures this, so it is replaced before anything is torn down. The runtime is then
    // stopped and joined, which leaves no worker using the members while they are destroyed.
    commands::set_clear_start_capture_request({});
    runtime_.stop();
    runtime_.join();
  }
  // Blocks until the command has replied and returns the outcome as text: "json " and the value on
  // success, "reject " and the error on failure.
  std::string call(std::string command) {
    // Shared because the command answers asynchronously and the handler is given its own reference
    // to the reply.
    auto reply = std::make_shared<router_test::FakeReply>();
    EXPECT_TRUE(handler_(router_test::call(std::move(command), "{}"), reply));
    return reply->wait();
  }
  // Atomic because the hook may run on a runtime thread while the test thread reads the count.
  std::atomic<int> cleared{0};

 private:
  core::async::Runtime runtime_{{.threads = 2, .thread_name_prefix = "test-router"}};
  platform::desktop::InvokeHandler handler_;
};

constexpr std::string_view dev_profile =
    R"(json {"id":"dev-user-1","google_id":"","email":"dev@brisvale.test",)"
    R"("name":"Dev User","avatar_url":""})";

TEST(sign_in_commands, a_success_returns_the_profile_and_clears_the_queued_capture) {
  for (const std::string command : {"sign_in_with_google", "sign_in_with_microsoft"}) {
    SCOPED_TRACE(command);
    // Declared before the router, so it is destroyed after it: the runtime's threads are joined
    // while the world they work in still exists.
    signin_test::World world;
    Router router;
    signin_test::ScriptedBrowser browser(signin_test::follow_all());
    EXPECT_EQ(router.call(command), dev_profile);
    browser.join();
    EXPECT_EQ(router.cleared.load(), 1);
    EXPECT_TRUE(world.env.stored().has_value());
  }
}

TEST(sign_in_commands, the_browser_sign_in_returns_the_profile_and_clears_the_queued_capture) {
  signin_test::World world;
  Router router;
  signin_test::ScriptedBrowser browser([](signin_test::ScriptedBrowser& b, const std::string& url) {
    const signin_test::Hop page = b.get(url);
    b.follow(signin_test::link_for(page.body, "web"));
  });
  EXPECT_EQ(router.call("sign_in_with_browser"), dev_profile);
  browser.join();
  EXPECT_EQ(router.cleared.load(), 1);
}

TEST(sign_in_commands, a_failure_is_the_rejection_text_and_leaves_the_queued_capture) {
  for (const std::string command :
       {"sign_in_with_google", "sign_in_with_microsoft", "sign_in_with_browser"}) {
    SCOPED_TRACE(command);
    signin_test::World world;
    Router router;
    auto browser = signin_test::ScriptedBrowser::failing("no browser");
    // Marks the log before the call, so that lines from an earlier round of the loop can't satisfy
    // the check. Other lines may appear between the expected ones.
    const std::size_t mark = log_test::mark();
    EXPECT_EQ(router.call(command), "reject Failed to open browser: no browser");
    EXPECT_EQ(router.cleared.load(), 0);
    // Started and failed under the command's name (the wrapper's error line).
    EXPECT_THAT(log_test::messages_since(mark, "[auth] " + command),
                ::testing::IsSupersetOf(
                    {"[auth] " + command + ": starting...",
                     "[auth] " + command + ": error: Failed to open browser: no browser"}));
    EXPECT_EQ(world.env.stored().error(), "Not logged in");
  }
}

TEST(calendar_command, connects_with_null_and_refuses_a_signed_out_user) {
  signin_test::World world;
  Router router;
  signin_test::ScriptedBrowser browser(signin_test::follow_all());
  EXPECT_EQ(router.call("connect_google_calendar"),
            "reject Sign in first before connecting Calendar: Not logged in");
  // Still empty after the refusal, so the single opening counted at the end belongs to the second
  // call.
  EXPECT_TRUE(browser.opened().empty());

  world.env.store(world.env.signed_in());
  const std::int64_t called_at = world.env.now();
  EXPECT_EQ(router.call("connect_google_calendar"), "json null");
  browser.join();
  EXPECT_EQ(browser.opened().size(), 1U);
  EXPECT_EQ(world.env.stored()->expires_at, called_at + 3599);
  // Connecting the Calendar is not a sign-in, so even its success leaves the queued capture alone.
  EXPECT_EQ(router.cleared.load(), 0);
}

}  // namespace
