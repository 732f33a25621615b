#include "runtime/setup_hook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/panel.h"
#include "support/fake_desktop.h"
#include "window/click_through.h"

namespace {

using platform::desktop::fake::FakeDesktop;

// Every step records its name; the failing ones are chosen per case.
struct Recorder {
  std::vector<std::string> calls;
  std::vector<std::string> log;
  std::optional<std::string> stored_device_id;

  std::function<void()> step(std::string name) {
    return [this, name] { calls.push_back(name); };
  }
  std::function<Status()> status_step(std::string name, std::optional<std::string> failure) {
    return [this, name, failure]() -> Status {
      calls.push_back(name);
      if (failure) return error(*failure);
      return {};
    };
  }

  runtime::setup_hook::Steps steps(const std::map<std::string, std::string>& failures = {},
                                   bool mcp_on = true) {
    const auto failure = [&](const std::string& name) -> std::optional<std::string> {
      const auto it = failures.find(name);
      return it == failures.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    runtime::setup_hook::Steps s;
    s.mark = [this](std::string_view phase) { calls.push_back("mark " + std::string(phase)); };
    s.create_boot_main_window = status_step("boot_window", failure("boot_window"));
    s.watch_main_thread = step("main_thread_watch");
    s.start_meeting_context = step("meeting_context");
    s.start_meeting_pi = step("meeting_pi");
    s.start_lumivar = step("lumivar");
    s.start_source_snapshots = step("source_snapshots");
    s.read_mcp_setting = [this, mcp_on] {
      calls.push_back("mcp_setting");
      return mcp_on;
    };
    s.start_mcp_server = step("mcp_server");
    s.setup_global_shortcuts = status_step("shortcuts", failure("shortcuts"));
    s.setup_main_window = status_step("main_window", failure("main_window"));
    s.start_click_through = step("click_through");
    s.init_panel = status_step("panel", failure("panel"));
    s.read_device_id = [this, f = failure("device_id")]() -> Result<std::string> {
      calls.push_back("device_id");
      if (f) return error(*f);
      return std::string("0123456789abcdef0123456789abcdef");
    };
    s.store_device_id = [this](std::string id) {
      calls.push_back("store_device_id");
      stored_device_id = std::move(id);
    };
    s.add_autostart_plugin = status_step("autostart", failure("autostart"));
    s.start_meeting_detector = step("meeting_detector");
    s.spawn_audio_prewarm = step("audio_prewarm");
    s.log = [this](std::string line) { log.push_back(std::move(line)); };
    return s;
  }
};

const std::vector<std::string> full_order = {
    "mark setup_start",
    "boot_window",
    "main_thread_watch",
    "meeting_context",
    "meeting_pi",
    "lumivar",
    "source_snapshots",
    "mcp_setting",
    "mcp_server",
    "shortcuts",
    "main_window",
    "click_through",
    "panel",
    "device_id",
    "store_device_id",
    "autostart",
    "meeting_detector",
    "audio_prewarm",
    "mark setup_end",
};

TEST(setup_hook, runs_every_step_in_order) {
  Recorder recorder;
  ASSERT_TRUE(runtime::setup_hook::run(recorder.steps()).has_value());
  EXPECT_EQ(recorder.calls, full_order);
  EXPECT_EQ(recorder.stored_device_id, "0123456789abcdef0123456789abcdef");
  EXPECT_TRUE(recorder.log.empty());
}

std::vector<std::string> without(std::vector<std::string> order,
                                 const std::vector<std::string>& removed) {
  std::erase_if(order, [&](const std::string& s) { return std::ranges::count(removed, s) > 0; });
  return order;
}

std::vector<std::string> up_to(const std::string& last) {
  const auto it = std::ranges::find(full_order, last);
  return {full_order.begin(), it + 1};
}

TEST(setup_hook, failures) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> failures;
    bool mcp_on;
    std::optional<std::string> fatal;
    std::vector<std::string> calls;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"the boot window fails: nothing else starts",
       {{"boot_window", "window `main` could not be built"}},
       true,
       "Failed to setup app: window `main` could not be built",
       up_to("boot_window"),
       {}},
      {"the main window's set-up fails: fatal, nothing after it",
       {{"main_window", "No window found"}},
       true,
       "Failed to setup main window: No window found",
       up_to("main_window"),
       {}},
      {"the panel set-up fails: fatal, nothing after it",
       {{"panel", "window `main` not found"}},
       true,
       "Failed to setup app: window `main` not found",
       up_to("panel"),
       {}},
      {"a shortcut error is logged once and start-up goes on",
       {{"shortcuts", "invalid binding"}},
       true,
       std::nullopt,
       full_order,
       {"Failed to setup global shortcuts: invalid binding"}},
      {"the launch-at-login plugin cannot be added",
       {{"autostart", "no config folder"}},
       true,
       std::nullopt,
       full_order,
       {"Failed to initialize autostart plugin: no config folder"}},
      {"an unreadable machine id stores nothing and logs nothing",
       {{"device_id", "invalid machine id"}},
       true,
       std::nullopt,
       without(full_order, {"store_device_id"}),
       {}},
      {"the MCP setting off: no server",
       {},
       false,
       std::nullopt,
       without(full_order, {"mcp_server"}),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    const Status done = runtime::setup_hook::run(recorder.steps(c.failures, c.mcp_on));
    if (c.fatal) {
      ASSERT_FALSE(done.has_value());
      EXPECT_EQ(done.error(), *c.fatal);
    } else {
      EXPECT_TRUE(done.has_value()) << done.error();
    }
    EXPECT_EQ(recorder.calls, c.calls);
    EXPECT_EQ(recorder.log, c.log);
  }
}

TEST(setup_hook, steps_of_missing_subsystems_are_skipped) {
  std::vector<std::string> calls;
  runtime::setup_hook::Steps steps;
  steps.mark = [&](std::string_view phase) { calls.emplace_back(phase); };
  steps.setup_main_window = [&]() -> Status {
    calls.emplace_back("main_window");
    return {};
  };
  // A device id with nowhere to keep it yet is read and dropped.
  steps.read_device_id = [&]() -> Result<std::string> {
    calls.emplace_back("device_id");
    return std::string("id");
  };
  ASSERT_TRUE(runtime::setup_hook::run(steps).has_value());
  EXPECT_EQ(calls,
            (std::vector<std::string>{"setup_start", "main_window", "device_id", "setup_end"}));
}

// The hook on the fake desktop: the boot window exists before the main window's
// set-up runs, and a layer failure of the boot build stops the hook.
TEST(setup_hook, on_the_fake_desktop_the_boot_window_comes_before_its_set_up) {
  for (const bool fail_boot : {false, true}) {
    SCOPED_TRACE(fail_boot);
    std::unique_ptr<FakeDesktop> desktop = platform::desktop::fake::create({});
    if (fail_boot) desktop->fail_call(1);
    std::vector<std::string> calls;
    runtime::setup_hook::Steps steps;
    steps.create_boot_main_window = [&] {
      return desktop->create_window({.label = "main", .visible = false});
    };
    steps.setup_main_window = [&]() -> Status {
      calls.push_back(desktop->find_window("main") ? "set up: main exists" : "set up: no main");
      return desktop->hide("main");
    };
    steps.start_meeting_detector = [&] { calls.emplace_back("detector"); };
    const Status done = runtime::setup_hook::run(steps);
    if (fail_boot) {
      EXPECT_EQ(done.error(), "Failed to setup app: fake failure");
      EXPECT_TRUE(calls.empty());
      EXPECT_EQ(desktop->operation_count(), 1u);
    } else {
      ASSERT_TRUE(done.has_value());
      EXPECT_EQ(calls, (std::vector<std::string>{"set up: main exists", "detector"}));
      const auto ops = desktop->operations();
      ASSERT_EQ(ops.size(), 2u);
      EXPECT_EQ(ops[0].kind, "create_window");
      EXPECT_EQ(ops[1].kind, "hide");
    }
  }
}

// Steps 11 and 12 with the real click-through and panel: both find the bar the
// boot step built, the watch is started once, and the bar ends as a panel.
TEST(setup_hook, the_click_through_watch_and_the_panel_follow_the_main_window) {
  std::shared_ptr<FakeDesktop> desktop = platform::desktop::fake::create({});
  std::vector<std::string> spawned;
  window::click_through::ClickThrough click_through({
      .spawn = [&](std::string name, std::function<void()>) -> Status {
        spawned.push_back(std::move(name));
        return {};
      },
  });
  Status panel = error("not run");
  runtime::setup_hook::Steps steps;
  steps.create_boot_main_window = [&] {
    return desktop->create_window({.label = "main", .visible = false});
  };
  steps.setup_main_window = [&] { return desktop->hide("main"); };
  steps.start_click_through = [&] { click_through.start_watch(desktop); };
  steps.init_panel = [&] {
    panel = runtime::panel::init(*desktop, {.package_name = "Brisvale"});
    return panel;
  };
  ASSERT_TRUE(runtime::setup_hook::run(steps).has_value());

  EXPECT_EQ(spawned, std::vector<std::string>{"assist-click-through-watch"});
  EXPECT_TRUE(panel.has_value()) << panel.error();
  const std::optional<platform::desktop::fake::FakeWindow> bar = desktop->window_state("main");
  ASSERT_TRUE(bar.has_value());
  EXPECT_EQ(bar->kind, platform::desktop::WindowKind::utility);
  EXPECT_TRUE(bar->always_on_top);
  EXPECT_FALSE(bar->visible);
}

}  // namespace
