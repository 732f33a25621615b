// Global shortcuts end to end on a private X server: the interface's default
// configuration registered through update_shortcuts, xdotool pressing the keys,
// and the assist bar in a real GTK window reacting on the main loop.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/env.h"
#include "platform/desktop/desktop.h"
#include "platform/input/global_shortcuts.h"
#include "shortcuts/commands.h"
#include "shortcuts/gtk/private_x.h"
#include "shortcuts/handler.h"
#include "support/files.h"

namespace {

namespace pd = platform::desktop;
namespace sc = shortcuts::config;
using namespace std::chrono_literals;

sc::ShortcutsConfig interface_defaults() {
  sc::ShortcutsConfig config;
  const auto add = [&config](const char* id, const char* key) {
    config.bindings.emplace(id, sc::ShortcutBinding{id, key, true});
  };
  add("toggle_window", "cmd+backslash");
  add("move_window", "cmd");
  add("system_audio", "cmd+shift+m");
  add("clear_chat", "cmd+r");
  add("assist", "cmd+shift+a");
  add("what-to-say", "cmd+shift+s");
  add("followup", "cmd+shift+f");
  add("recap", "cmd+shift+e");
  return config;
}

// One X server, one GTK desktop and the shortcut states for the whole program
// (GTK opens one display per process).
struct World {
  World() {
    if (!x.ready()) return;
    ::setenv("DISPLAY", x.display().c_str(), 1);
    auto made = pd::create({});
    if (!made.has_value()) return;
    desktop = std::shared_ptr<pd::Desktop>(std::move(*made));
    auto input = platform::input::create_x11({.display = x.display()});
    if (!input.has_value()) return;
    service.service = std::move(*input);
    service.service->set_handler(
        [this](const platform::input::HotKey& k, platform::input::KeyState s) {
          (void)desktop->post_to_main([this, k, s] {
            shortcuts::handler::on_global_shortcut(desktop, registered, moves, k, s);
          });
        });
    (void)desktop->listen_all([this](const pd::Event& e) {
      const std::lock_guard lock(mutex);
      events.push_back(e.name + " " + e.payload_json);
    });
  }
  std::vector<std::string> take_events() {
    const std::lock_guard lock(mutex);
    return std::exchange(events, {});
  }
  std::size_t event_count() {
    const std::lock_guard lock(mutex);
    return events.size();
  }

  x11_test::PrivateX x{{.screen = "1920x1080"}};
  test_support::TempDir home{"shortcuts-x11"};
  core::env::FakeEnv env{{"XDG_CONFIG_HOME", home.path().string()}};
  std::shared_ptr<pd::Desktop> desktop;
  shortcuts::registration::ShortcutService service;
  shortcuts::registration::RegisteredShortcuts registered;
  std::shared_ptr<shortcuts::movement::MoveWindowState> moves =
      std::make_shared<shortcuts::movement::MoveWindowState>();
  std::mutex mutex;
  std::vector<std::string> events;  // guarded by mutex
};

World& world() {
  static World* const w = new World();
  return *w;
}

class ShortcutsOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    World& w = world();
    ASSERT_TRUE(w.desktop && w.service.service) << "no X server, desktop or shortcut service";
    if (!w.desktop->find_window("main").has_value()) {
      ASSERT_TRUE(w.desktop
                      ->create_window({.label = "main",
                                       .inner_size = {600, 54},
                                       .position = pd::LogicalPosition{660, 54},
                                       .visible = false,
                                       .decorations = false})
                      .has_value());
    }
    ASSERT_TRUE(shortcuts::commands::update_shortcuts_with(*w.desktop, w.service, w.registered,
                                                           *w.moves, w.env, interface_defaults())
                    .has_value());
    (void)w.take_events();
  }
  // Presses keys with xdotool while the main loop runs.
  void press(const std::vector<std::string>& args) {
    World& w = world();
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto child =
        app_test::Child::start(argv, {"DISPLAY=" + w.x.display()}, w.home.path() / "xdotool.log");
    ASSERT_TRUE(child.has_value());
    x11_test::LoopTicker ticker(*w.desktop);
    ASSERT_TRUE(w.desktop->run_until([&] { return child->wait(0ms).has_value(); }, 30s));
  }
};

TEST_F(ShortcutsOnX, the_default_toggle_shows_and_hides_the_bar_with_its_events_in_order) {
  World& w = world();
  EXPECT_EQ(w.registered.snapshot().at("toggle_window"), "cmd+backslash");
  press({"key", "super+backslash"});
  ASSERT_TRUE(w.desktop->run_until([&] { return w.event_count() >= 3; }, 10s));
  const std::vector<std::string> shown = {"toggle-window-visibility false", "window-restored {}",
                                          "focus-text-input {}"};
  EXPECT_EQ(w.take_events(), shown);
  EXPECT_TRUE(w.desktop->find_window("main")->visible);

  press({"key", "super+backslash"});
  ASSERT_TRUE(w.desktop->run_until([&] { return w.event_count() >= 1; }, 10s));
  const std::vector<std::string> hidden = {"toggle-window-visibility true"};
  EXPECT_EQ(w.take_events(), hidden);
  EXPECT_FALSE(w.desktop->find_window("main")->visible);
}

TEST_F(ShortcutsOnX, holding_a_move_key_moves_the_bar_in_steps_until_release) {
  World& w = world();
  ASSERT_TRUE(w.desktop->show("main").has_value());
  const auto start = w.desktop->outer_position("main");
  ASSERT_TRUE(start.has_value());
  press({"keydown", "super+Left", "sleep", "0.4", "keyup", "super+Left"});
  // The task notices the release at its next tick.
  ASSERT_TRUE(w.desktop->run_until([&] { return !w.moves->is_moving("left"); }, 10s));
  const auto stopped = w.desktop->outer_position("main");
  ASSERT_TRUE(stopped.has_value());
  const int moved = start->x - stopped->x;
  EXPECT_EQ(stopped->y, start->y);
  EXPECT_GT(moved, 12);
  EXPECT_EQ(moved % 12, 0) << moved;
  // Released: the bar stays where it stopped.
  {
    x11_test::LoopTicker ticker(*w.desktop);
    int ticks = 0;
    (void)w.desktop->run_until([&] { return ++ticks > 10; }, 2s);
  }
  EXPECT_EQ(w.desktop->outer_position("main")->x, stopped->x);
}

TEST_F(ShortcutsOnX, a_combination_another_client_holds_is_reported_as_already_registered) {
  World& w = world();
  auto other = platform::input::create_x11({.display = w.x.display()});
  ASSERT_TRUE(other.has_value());
  platform::input::HotKey held{platform::input::Modifiers{}
                                   .with(platform::input::Modifier::super)
                                   .with(platform::input::Modifier::shift),
                               "KeyJ"};
  ASSERT_TRUE((*other)->register_hotkey(held).has_value());
  sc::ShortcutsConfig config = interface_defaults();
  config.bindings.emplace("journal", sc::ShortcutBinding{"journal", "cmd+shift+j", true});
  ASSERT_TRUE(shortcuts::commands::update_shortcuts_with(*w.desktop, w.service, w.registered,
                                                         *w.moves, w.env, config)
                  .has_value());
  const std::vector<std::string> events = w.take_events();
  const std::vector<std::string> expected = {
      R"(shortcut-registration-error [["journal","cmd+shift+j","HotKey already registered: super+shift+KeyJ"]])"};
  EXPECT_EQ(events, expected);
  EXPECT_EQ(w.registered.snapshot().count("journal"), 0U);
  EXPECT_EQ(w.registered.snapshot().count("toggle_window"), 1U);
}

}  // namespace
