#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/runtime.h"
#include "ipc/router.h"
#include "platform/desktop/state_registry.h"
#include "router_fixture.h"
#include "support/files.h"
#include "test_commands.h"

namespace {

using router_test::call;
using router_test::FakeReply;

// Runs in a fresh child process (the "threadsafe" style re-runs this test alone)
// with detailed logging on and the process's own logs in a temporary data
// folder; the child checks the files itself and exits 0 when they hold what they
// should: the command names, the page's own dev_log line, and never an argument.
TEST(router_logs, carry_command_names_and_never_argument_values) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto child = [] {
    test_support::TempDir data("router-logs");
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    ::setenv("BRISVALE_LOG", "1", 1);
    const std::string secret = "sk-live-0123456789abcdef";

    auto world = std::make_shared<router_test::World>();
    auto states = std::make_shared<platform::desktop::StateRegistry>();
    states->manage(world);
    core::async::Runtime runtime({.threads = 1});
    runtime.start();
    auto handler = ipc::router::make_invoke_handler_for<router_test::TestCommands>(
        {.states = states, .runtime = &runtime, .clock = &world->clock});

    const auto dispatch = [&](platform::desktop::Invocation invocation) {
      auto reply = std::make_shared<FakeReply>();
      handler(std::move(invocation), reply);
      return reply->wait();
    };
    // A slow synchronous call with the secret, one refused for its type, one from a
    // browser tab, an asynchronous one, and the page's own log line.
    int failures = 0;
    failures += dispatch(call("save_api_key", "{\"apiKey\":\"" + secret + "\"}")) != "json null";
    failures +=
        dispatch(call("takes_ms", "{\"ms\":\"" + secret + "\"}")).find(secret) == std::string::npos;
    failures += dispatch(call("save_api_key", "{\"apiKey\":\"" + secret + "\"}", "lumivar-web",
                              "tab")) != "reject Not allowed from a web page.";
    failures += dispatch(call("async_height", "{\"height\":\"" + secret + "\"}")).find(secret) ==
                std::string::npos;
    failures += dispatch(call("dev_log", R"({"line":"visible page line"})")) != "json null";
    if (failures != 0) std::exit(10 + failures);

    const std::string detailed =
        test_support::read_file(data.path() / "Brisvale" / "logs" / "brisvale.log");
    const std::string persistence =
        test_support::read_file(data.path() / "Brisvale" / "logs" / "persistence.log");
    if (detailed.find("visible page line") == std::string::npos) std::exit(2);
    if (persistence.find("command=save_api_key ms=150") == std::string::npos) std::exit(3);
    if (detailed.find(secret) != std::string::npos) std::exit(4);
    if (persistence.find(secret) != std::string::npos) std::exit(5);
    std::exit(0);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
