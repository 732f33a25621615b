// The actions of pressed shortcuts and the handler that finds them, on the fake
// desktop.
#include "shortcuts/actions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shortcuts/handler.h"
#include "shortcuts/parsing.h"
#include "support/fake_desktop.h"

namespace {

namespace fake = platform::desktop::fake;
namespace pd = platform::desktop;

struct Bar {
  explicit Bar(bool visible = false, pd::LogicalPosition at = {660, 54}) {
    EXPECT_TRUE(desktop
                    ->create_window({.label = "main",
                                     .inner_size = {600, 54},
                                     .position = at,
                                     .visible = visible,
                                     .decorations = false})
                    .has_value());
    from = desktop->operation_count();
  }
  // What the actions did after set-up: window operations and events, in order.
  std::vector<std::string> done() const {
    std::vector<std::string> out;
    const auto ops = desktop->operations();
    for (std::size_t i = from; i < ops.size(); ++i) {
      const fake::Operation& o = ops[i];
      if (o.kind == "emit") {
        out.push_back("emit " + o.detail);
      } else if (o.kind == "show" || o.kind == "hide" || o.kind == "set_focus" ||
                 o.kind == "set_ignore_cursor_events" || o.kind == "set_position") {
        out.push_back(o.kind + (o.detail.empty() ? "" : " " + o.detail));
      }
    }
    return out;
  }
  std::shared_ptr<fake::FakeDesktop> desktop = fake::create({});
  std::size_t from = 0;
};

TEST(shortcut_actions, the_toggle_hides_then_shows_with_its_events_in_order) {
  Bar bar(true);
  shortcuts::actions::handle_shortcut_action(*bar.desktop, "toggle_window");
  EXPECT_FALSE(bar.desktop->window_state("main")->visible);
  shortcuts::actions::handle_shortcut_action(*bar.desktop, "toggle_window");
  EXPECT_TRUE(bar.desktop->window_state("main")->visible);
  const std::vector<std::string> expected = {
      "set_ignore_cursor_events false",
      "emit toggle-window-visibility true",
      "hide",
      "set_ignore_cursor_events false",
      "show",
      "set_focus",
      "emit toggle-window-visibility false",
      "emit window-restored {}",
      "emit focus-text-input {}",
  };
  EXPECT_EQ(bar.done(), expected);
}

TEST(shortcut_actions, the_toggle_brings_a_bar_left_off_screen_back_first) {
  Bar bar(false, {-32000, -32000});
  shortcuts::actions::handle_toggle_window(*bar.desktop);
  const auto state = bar.desktop->window_state("main");
  EXPECT_TRUE(state->visible);
  EXPECT_GE(state->outer_position.x, 0);
  EXPECT_EQ(state->outer_position.y, 54);
}

TEST(shortcut_actions, the_meeting_key_shows_a_bar_lost_off_screen_whole_on_the_monitor) {
  struct Case {
    const char* what;
    pd::LogicalPosition at;
  };
  const Case cases[] = {
      {"where the boot window was built", {-32000, -32000}},
      {"in a corner the window manager clamped it to", {-576, -81}},
      {"below the screen", {660, 1200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bar bar(false, c.at);
    shortcuts::actions::handle_shortcut_action(*bar.desktop, "system_audio");
    const auto state = bar.desktop->window_state("main");
    ASSERT_TRUE(state.has_value());
    EXPECT_TRUE(state->visible);
    // The fake's one monitor is 1920 x 1080; the bar is 600 x 54 at the top centre.
    EXPECT_EQ(state->outer_position, (pd::PhysicalPosition{660, 54}));
    EXPECT_EQ(state->inner_size, (pd::PhysicalSize{600, 54}));
    const std::vector<std::string> done = bar.done();
    ASSERT_FALSE(done.empty());
    EXPECT_EQ(done.back(), "emit toggle-system-audio {}");
  }
}

TEST(shortcut_actions, system_audio_custom_and_stored_only_actions) {
  struct Case {
    std::string action;
    bool visible;
    std::vector<std::string> done;
  };
  const Case cases[] = {
      {"system_audio", true, {"emit toggle-system-audio {}"}},
      {"system_audio", false, {"show", "set_focus", "emit toggle-system-audio {}"}},
      {"what-to-say", false, {R"(emit custom-shortcut-triggered {"action":"what-to-say"})"}},
      {"screenshot", true, {}},
      {"focus_input", true, {}},
      {"audio_recording", true, {}},
      {"toggle_dashboard", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    Bar bar(c.visible);
    shortcuts::actions::handle_shortcut_action(*bar.desktop, c.action);
    EXPECT_EQ(bar.done(), c.done);
  }
}

TEST(shortcut_actions, a_bar_that_cannot_show_gets_no_system_audio_event) {
  Bar bar(false);
  // From the placement's first read on, every window call fails: the placement is
  // logged and skipped, and the show that fails ends the action.
  bar.desktop->fail_call(bar.desktop->operation_count() + 1, fake::FailMode::from_then_on);
  shortcuts::actions::handle_system_audio_shortcut(*bar.desktop);
  EXPECT_TRUE(bar.done().size() == 1U && bar.done()[0] == "show") << bar.done().size();
}

TEST(shortcut_actions, without_the_bar_nothing_happens) {
  std::shared_ptr<fake::FakeDesktop> desktop = fake::create({});
  for (const char* action : {"toggle_window", "system_audio", "recap"}) {
    shortcuts::actions::handle_shortcut_action(*desktop, action);
  }
  EXPECT_EQ(desktop->operation_count(), 0U);
}

platform::input::HotKey key(const char* text) { return *shortcuts::parsing::parse_hotkey(text); }

TEST(shortcut_handler, the_first_matching_entry_runs_and_releases_are_ignored) {
  Bar bar(true);
  shortcuts::registration::RegisteredShortcuts registered;
  // "a_recap" and "b_recap" hold the same combination: only the first runs; an
  // entry that no longer parses is skipped.
  registered.replace({{"a_recap", "cmd+e"}, {"b_recap", "super+KeyE"}, {"broken", "cmd+??"}});
  auto moves = std::make_shared<shortcuts::movement::MoveWindowState>();
  using platform::input::KeyState;
  shortcuts::handler::on_global_shortcut(bar.desktop, registered, moves, key("cmd+e"),
                                         KeyState::pressed);
  shortcuts::handler::on_global_shortcut(bar.desktop, registered, moves, key("cmd+e"),
                                         KeyState::released);
  shortcuts::handler::on_global_shortcut(bar.desktop, registered, moves, key("cmd+q"),
                                         KeyState::pressed);
  const std::vector<std::string> expected = {
      R"(emit custom-shortcut-triggered {"action":"a_recap"})"};
  EXPECT_EQ(bar.done(), expected);
}

}  // namespace
