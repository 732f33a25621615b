// The deep-link plugin in the application's wiring, on the recording fake
// desktop: start() registers it, and a second launch's hand-over reaches it
// through the run hooks, which announce a link of the app scheme once and
// ignore every other argument.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/env.h"
#include "platform/desktop/deep_link.h"
#include "runtime/application.h"
#include "support/fake_desktop.h"
#include "support/files.h"

namespace {

using platform::desktop::fake::FakeDesktop;

// The "emit" operations the desktop was asked for.
std::vector<std::string> emits(const FakeDesktop& desktop) {
  std::vector<std::string> out;
  for (const auto& op : desktop.operations()) {
    if (op.kind == "emit") out.push_back(op.detail);
  }
  return out;
}

TEST(deep_link_wiring, a_second_launch_with_an_app_link_is_announced_once) {
  test_support::TempDir config("deep-link-wiring");
  core::env::FakeEnv env{{"XDG_CONFIG_HOME", config.path().string()}};
  std::shared_ptr<FakeDesktop> desktop = platform::desktop::fake::create({});
  runtime::application::AppHandle app{desktop,
                                      std::make_shared<platform::desktop::StateRegistry>()};
  runtime::setup_hook::Steps steps = runtime::application::make_setup_steps(
      app, {.env = &env, .executable = "/opt/brisvale/brisvale"});
  // Not under test here: the audio prewarm's detached model load.
  steps.spawn_audio_prewarm = {};
  runtime::run_events::Hooks hooks = runtime::application::make_run_hooks(app);
  // Not under test here: the summary window a second launch also opens.
  hooks.open_summary_forced = {};
  std::optional<std::string> fatal;
  runtime::application::start(app, steps, hooks, [&](std::string m) { fatal = std::move(m); });

  auto links = app.states->state<platform::desktop::deep_link::DeepLinks>();
  ASSERT_TRUE(links.has_value()) << links.error();
  EXPECT_EQ((*links)->current(), std::nullopt);

  // Main thread, as the single-instance handler posts it.
  runtime::run_events::on_second_launch(
      hooks, {"/opt/brisvale/brisvale", "https://example.com/", "--autostart"}, "/home/user");
  EXPECT_TRUE(emits(*desktop).empty());
  EXPECT_EQ((*links)->current(), std::nullopt);

  runtime::run_events::on_second_launch(
      hooks, {"/opt/brisvale/brisvale", "brisvale://auth-complete"}, "/home/user");
  EXPECT_EQ(emits(*desktop),
            std::vector<std::string>{R"(deep-link://new-url ["brisvale://auth-complete"])"});
  EXPECT_EQ((*links)->current(), std::vector<std::string>{"brisvale://auth-complete"});
  EXPECT_EQ(fatal, std::nullopt);
}

}  // namespace
