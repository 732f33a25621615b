#include "shortcuts/parsing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using platform::input::HotKey;
using platform::input::Modifier;
using platform::input::Modifiers;

Modifiers mods(std::initializer_list<Modifier> list) {
  Modifiers m;
  for (const Modifier x : list) m = m.with(x);
  return m;
}

TEST(shortcut_parsing, key_combinations) {
  struct Case {
    std::string text;
    std::optional<HotKey> hotkey;
    std::string error_start;  // when refused
  };
  const Case cases[] = {
      {"cmd+backslash", HotKey{mods({Modifier::super}), "Backslash"}, ""},
      {"cmd+shift+m", HotKey{mods({Modifier::super, Modifier::shift}), "KeyM"}, ""},
      {" Ctrl + Alt + K ", HotKey{mods({Modifier::control, Modifier::alt}), "KeyK"}, ""},
      {"Control+Option+Digit1", HotKey{mods({Modifier::control, Modifier::alt}), "Digit1"}, ""},
      {"Command+Super+up", HotKey{mods({Modifier::super}), "ArrowUp"}, ""},
      {"CmdOrCtrl+r", HotKey{mods({Modifier::control}), "KeyR"}, ""},
      {"commandorcontrol+F5", HotKey{mods({Modifier::control}), "F5"}, ""},
      {"shift+/", HotKey{mods({Modifier::shift}), "Slash"}, ""},
      {"alt+`", HotKey{mods({Modifier::alt}), "Backquote"}, ""},
      {"esc", HotKey{{}, "Escape"}, ""},
      {"super+num7", HotKey{mods({Modifier::super}), "Numpad7"}, ""},
      {"super+ARROWLEFT", HotKey{mods({Modifier::super}), "ArrowLeft"}, ""},
      {"MediaPlayPause", HotKey{{}, "MediaPlayPause"}, ""},
      {"cmd+9", HotKey{mods({Modifier::super}), "Digit9"}, ""},
      {"Cmd+Shift", std::nullopt, "Invalid hotkey format: \"Cmd+Shift\""},
      {"k+shift", std::nullopt, "Invalid hotkey format: \"k+shift\""},
      {"a+b", std::nullopt, "Invalid hotkey format: \"a+b\""},
      {"cmd++k", std::nullopt, "Found empty token while parsing hotkey: cmd++k"},
      {"", std::nullopt, "Found empty token while parsing hotkey: "},
      {"cmd+ ", std::nullopt, "Found empty token while parsing hotkey: cmd+ "},
      {"cmd+banana", std::nullopt, "Couldn't recognize \"banana\" as a valid key"},
      {"hyper+k", std::nullopt, "Couldn't recognize \"hyper\" as a valid key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = shortcuts::parsing::parse_hotkey(c.text);
    ASSERT_EQ(got.has_value(), c.hotkey.has_value()) << (got ? "" : got.error());
    if (c.hotkey) {
      EXPECT_EQ(*got, *c.hotkey);
    } else {
      EXPECT_TRUE(got.error().starts_with(c.error_start)) << got.error();
    }
  }
}

shortcuts::config::ShortcutBinding on(std::string key) { return {"x", std::move(key), true}; }

TEST(shortcut_parsing, what_a_configuration_registers) {
  shortcuts::config::ShortcutsConfig config;
  config.bindings = {
      {"toggle_window", on("cmd+backslash")},
      {"move_window", on("  cmd+alt ")},
      {"screenshot", on("cmd+shift+1")},
      {"focus_input", on("cmd+i")},
      {"audio_recording", on("cmd+shift+r")},
      {"toggle_dashboard", on("cmd+d")},
      {"recap", on("cmd+shift+e")},
      {"off", {"off", "cmd+o", false}},
      {"blank", on("")},
  };
  const auto got = shortcuts::parsing::shortcuts_to_register(config);
  ASSERT_TRUE(got.has_value()) << got.error();
  std::vector<std::string> seen;
  for (const auto& r : *got) seen.push_back(r.action + " " + r.key + " " + to_text(r.hotkey));
  const std::vector<std::string> expected = {
      "move_window_up cmd+alt+up super+alt+ArrowUp",
      "move_window_down cmd+alt+down super+alt+ArrowDown",
      "move_window_left cmd+alt+left super+alt+ArrowLeft",
      "move_window_right cmd+alt+right super+alt+ArrowRight",
      "recap cmd+shift+e super+shift+KeyE",
      "toggle_window cmd+backslash super+Backslash",
  };
  EXPECT_EQ(seen, expected);
}

TEST(shortcut_parsing, a_blank_move_key_is_skipped_and_a_bad_key_rejects_everything) {
  shortcuts::config::ShortcutsConfig blank;
  blank.bindings = {{"move_window", on("   ")}};
  ASSERT_TRUE(shortcuts::parsing::shortcuts_to_register(blank).has_value());
  EXPECT_TRUE(shortcuts::parsing::shortcuts_to_register(blank)->empty());

  struct Case {
    std::string id;
    std::string key;
    std::string error_start;
  };
  const Case cases[] = {
      {"toggle_window", "Cmd+Shift",
       "Invalid shortcut 'Cmd+Shift' for action 'toggle_window': Invalid hotkey format: "},
      {"move_window", "cmd+k",
       "Invalid shortcut 'cmd+k+up' for move_window: Invalid hotkey format: "},
      {"custom", "cmd+nope", "Invalid shortcut 'cmd+nope' for action 'custom': Couldn't recognize"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    shortcuts::config::ShortcutsConfig config;
    config.bindings = {{"a_fine_one", on("cmd+a")}, {c.id, on(c.key)}};
    const auto got = shortcuts::parsing::shortcuts_to_register(config);
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().starts_with(c.error_start)) << got.error();
  }
}

}  // namespace
