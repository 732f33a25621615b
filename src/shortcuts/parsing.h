// Key combinations and what a configuration registers.
//
// A combination is tokens joined by "+", each trimmed and compared without
// regard to case: modifiers first ("Shift"; "Ctrl"/"Control"; "Alt"/"Option";
// "Cmd"/"Command"/"Super", which is the Super key here; "CmdOrCtrl" and its
// spellings, which is Control on Linux), then exactly one main key: a W3C
// `code` value ("KeyA", "ArrowUp", "Backslash", "F5", "Numpad0" ...) or a short
// form (a letter, a digit or a punctuation character; "Up", "Down", "Left",
// "Right"; "Esc"; "Num0" to "Num9").
//
// Pure functions: no threads, no I/O.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/input/hotkey.h"
#include "shortcuts/config.h"

namespace shortcuts::parsing {

// The hot key, or the parser's text: "Found empty token while parsing hotkey:
// {}", "Invalid hotkey format: \"{}\", ..." (a misplaced or missing main key),
// "Couldn't recognize \"{}\" as a valid key for hotkey ..." (an unknown name).
Result<platform::input::HotKey> parse_hotkey(std::string_view text);

struct ShortcutRegistration {
  std::string action;
  std::string key;  // as registered; for movement the composed "<modifiers>+<direction>"
  platform::input::HotKey hotkey;
  friend bool operator==(const ShortcutRegistration&, const ShortcutRegistration&) = default;
};

// Binding ids the interface keeps for itself: stored, never registered.
bool is_unregistered_binding(std::string_view id);

// What a configuration registers, in the order of its bindings: disabled bindings
// and empty keys are skipped; "move_window" becomes the four movement actions
// (its key holds the modifiers only; blank is skipped); every other binding is
// its id with its key. The first invalid key rejects the whole configuration:
// "Invalid shortcut '{}' for move_window: {}" or "Invalid shortcut '{}' for
// action '{}': {}".
Result<std::vector<ShortcutRegistration>> shortcuts_to_register(
    const config::ShortcutsConfig& config);

}  // namespace shortcuts::parsing
