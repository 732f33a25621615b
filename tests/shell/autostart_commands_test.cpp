#include "shell/autostart_commands.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/runtime.h"
#include "ipc/command.h"
#include "ipc/router.h"
#include "ipc/router_fixture.h"
#include "platform/desktop/autostart.h"
#include "platform/desktop/state_registry.h"
#include "support/files.h"

namespace {

namespace asio = boost::asio;
using shell::autostart_commands::AutostartPlugin;
using shell::autostart_commands::LaunchAtLogin;

// A plugin whose answers the case chooses; it records every call.
struct FakePlugin {
  std::optional<std::string> enable_error;
  std::optional<std::string> disable_error;
  Result<bool> enabled = false;
  std::vector<std::string> calls;

  LaunchAtLogin plugin() {
    return LaunchAtLogin{
        .enable = [this]() -> Status {
          calls.emplace_back("enable");
          if (enable_error) return error(*enable_error);
          return {};
        },
        .disable = [this]() -> Status {
          calls.emplace_back("disable");
          if (disable_error) return error(*disable_error);
          return {};
        },
        .is_enabled =
            [this] {
              calls.emplace_back("is_enabled");
              return enabled;
            },
    };
  }
};

TEST(sync_os_autostart, rule) {
  struct Case {
    const char* name;
    bool enabled;
    std::optional<std::string> enable_error;
    std::optional<std::string> disable_error;
    Result<bool> still_enabled;
    Result<bool> answer;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"enable", true, {}, {}, false, true, {"enable"}},
      {"enable fails",
       true,
       "cannot write entry",
       {},
       false,
       error("cannot write entry"),
       {"enable"}},
      {"disable", false, {}, {}, true, true, {"disable"}},
      {"disable fails, never enabled: false, not an error",
       false,
       {},
       "no entry",
       false,
       false,
       {"disable", "is_enabled"}},
      {"disable fails, still enabled: the disable error",
       false,
       {},
       "cannot remove",
       true,
       error("cannot remove"),
       {"disable", "is_enabled"}},
      {"disable fails, the question fails too: the disable error",
       false,
       {},
       "cannot remove",
       error("cannot read"),
       error("cannot remove"),
       {"disable", "is_enabled"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlugin fake{c.enable_error, c.disable_error, c.still_enabled, {}};
    EXPECT_EQ(shell::autostart_commands::sync(fake.plugin(), c.enabled), c.answer);
    EXPECT_EQ(fake.calls, c.calls);
  }
}

TEST(sync_os_autostart, the_slot_keeps_the_first_plugin) {
  AutostartPlugin slot;
  EXPECT_FALSE(slot.plugin().has_value());
  FakePlugin first;
  FakePlugin second;
  EXPECT_TRUE(slot.add(first.plugin()));
  EXPECT_FALSE(slot.add(second.plugin()));
  (void)slot.plugin()->enable();
  EXPECT_EQ(first.calls, std::vector<std::string>{"enable"});
  EXPECT_TRUE(second.calls.empty());
}

Result<bool> call(std::shared_ptr<AutostartPlugin> slot, bool enabled) {
  asio::io_context context;
  auto answer = asio::co_spawn(
      context, shell::autostart_commands::sync_os_autostart(std::move(slot), enabled),
      asio::use_future);
  context.run();
  return answer.get();
}

TEST(sync_os_autostart, without_the_plugin_both_values_answer_unavailable) {
  const auto slot = std::make_shared<AutostartPlugin>();
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled);
    EXPECT_EQ(call(slot, enabled), error("autostart plugin unavailable"));
  }
}

// The command over a real autostart entry in a folder of the test.
TEST(sync_os_autostart, over_an_autostart_entry) {
  test_support::TempDir config("sync-autostart");
  auto entry =
      platform::desktop::autostart::Autostart::create({.autostart_dir = config.path() / "autostart",
                                                       .executable = "/opt/brisvale/brisvale",
                                                       .args = {"--autostart"}});
  ASSERT_TRUE(entry.has_value()) << entry.error();
  const std::filesystem::path file = (*entry)->entry_path();
  const auto slot = std::make_shared<AutostartPlugin>();
  slot->add(shell::autostart_commands::from_entry(std::move(*entry)));

  // Enabling twice: both answer true (the second enable is made again).
  EXPECT_EQ(call(slot, true), true);
  EXPECT_EQ(call(slot, true), true);
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(call(slot, false), true);
  EXPECT_FALSE(std::filesystem::exists(file));
  // Nothing left to disable: the failure is dropped and the answer is false.
  EXPECT_EQ(call(slot, false), false);
}

// The command as a row of a command table, routed like a page's call.
struct AutostartTable {
  static constexpr auto rows = std::tuple{
      ipc::async<"sync_os_autostart", &shell::autostart_commands::sync_os_autostart>(
          ipc::injected, ipc::key("enabled")),
  };
};

TEST(sync_os_autostart, routed_as_a_command) {
  core::async::Runtime rt{{.threads = 1, .thread_name_prefix = "test-async"}};
  rt.start();
  auto states = std::make_shared<platform::desktop::StateRegistry>();
  const auto handler =
      ipc::router::make_invoke_handler_for<AutostartTable>({.states = states, .runtime = &rt});
  const auto dispatch = [&](std::string payload) {
    auto reply = std::make_shared<router_test::FakeReply>();
    EXPECT_TRUE(handler(router_test::call("sync_os_autostart", std::move(payload)), reply));
    return reply->wait();
  };

  EXPECT_EQ(dispatch(R"({"enabled":true})"),
            "reject state() called before manage() for "
            "shell::autostart_commands::AutostartPlugin");
  auto slot = std::make_shared<AutostartPlugin>();
  states->manage(slot);
  EXPECT_EQ(dispatch(R"({"enabled":false})"), "reject autostart plugin unavailable");
  FakePlugin fake;
  slot->add(fake.plugin());
  EXPECT_EQ(dispatch(R"({"enabled":true})"), "json true");
  EXPECT_EQ(dispatch(R"({})"), "reject command sync_os_autostart missing required key enabled");
  EXPECT_EQ(fake.calls, std::vector<std::string>{"enable"});
}

}  // namespace
