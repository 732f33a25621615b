#include "platform/input/hotkey.h"

#include <array>
#include <cstddef>

#include "core/text_case.h"

namespace platform::input {
namespace {

struct KeyName {
  std::string_view code;
  std::string_view keysym;
};

// W3C `code` values and the X keysym of the key on a US layout, which is how
// the key is found in the display's keymap.
constexpr auto key_table = std::to_array<KeyName>({
    {"KeyA", "a"},
    {"KeyB", "b"},
    {"KeyC", "c"},
    {"KeyD", "d"},
    {"KeyE", "e"},
    {"KeyF", "f"},
    {"KeyG", "g"},
    {"KeyH", "h"},
    {"KeyI", "i"},
    {"KeyJ", "j"},
    {"KeyK", "k"},
    {"KeyL", "l"},
    {"KeyM", "m"},
    {"KeyN", "n"},
    {"KeyO", "o"},
    {"KeyP", "p"},
    {"KeyQ", "q"},
    {"KeyR", "r"},
    {"KeyS", "s"},
    {"KeyT", "t"},
    {"KeyU", "u"},
    {"KeyV", "v"},
    {"KeyW", "w"},
    {"KeyX", "x"},
    {"KeyY", "y"},
    {"KeyZ", "z"},
    {"Digit0", "0"},
    {"Digit1", "1"},
    {"Digit2", "2"},
    {"Digit3", "3"},
    {"Digit4", "4"},
    {"Digit5", "5"},
    {"Digit6", "6"},
    {"Digit7", "7"},
    {"Digit8", "8"},
    {"Digit9", "9"},
    {"Minus", "minus"},
    {"Equal", "equal"},
    {"BracketLeft", "bracketleft"},
    {"BracketRight", "bracketright"},
    {"Backslash", "backslash"},
    {"Semicolon", "semicolon"},
    {"Quote", "apostrophe"},
    {"Backquote", "grave"},
    {"Comma", "comma"},
    {"Period", "period"},
    {"Slash", "slash"},
    {"IntlBackslash", "less"},
    {"Space", "space"},
    {"Enter", "Return"},
    {"Escape", "Escape"},
    {"Tab", "Tab"},
    {"Backspace", "BackSpace"},
    {"Delete", "Delete"},
    {"Insert", "Insert"},
    {"Home", "Home"},
    {"End", "End"},
    {"PageUp", "Prior"},
    {"PageDown", "Next"},
    {"ArrowUp", "Up"},
    {"ArrowDown", "Down"},
    {"ArrowLeft", "Left"},
    {"ArrowRight", "Right"},
    {"CapsLock", "Caps_Lock"},
    {"NumLock", "Num_Lock"},
    {"ScrollLock", "Scroll_Lock"},
    {"Pause", "Pause"},
    {"PrintScreen", "Print"},
    {"ContextMenu", "Menu"},
    {"F1", "F1"},
    {"F2", "F2"},
    {"F3", "F3"},
    {"F4", "F4"},
    {"F5", "F5"},
    {"F6", "F6"},
    {"F7", "F7"},
    {"F8", "F8"},
    {"F9", "F9"},
    {"F10", "F10"},
    {"F11", "F11"},
    {"F12", "F12"},
    {"F13", "F13"},
    {"F14", "F14"},
    {"F15", "F15"},
    {"F16", "F16"},
    {"F17", "F17"},
    {"F18", "F18"},
    {"F19", "F19"},
    {"F20", "F20"},
    {"F21", "F21"},
    {"F22", "F22"},
    {"F23", "F23"},
    {"F24", "F24"},
    {"Numpad0", "KP_0"},
    {"Numpad1", "KP_1"},
    {"Numpad2", "KP_2"},
    {"Numpad3", "KP_3"},
    {"Numpad4", "KP_4"},
    {"Numpad5", "KP_5"},
    {"Numpad6", "KP_6"},
    {"Numpad7", "KP_7"},
    {"Numpad8", "KP_8"},
    {"Numpad9", "KP_9"},
    {"NumpadAdd", "KP_Add"},
    {"NumpadSubtract", "KP_Subtract"},
    {"NumpadMultiply", "KP_Multiply"},
    {"NumpadDivide", "KP_Divide"},
    {"NumpadDecimal", "KP_Decimal"},
    {"NumpadEnter", "KP_Enter"},
    {"NumpadEqual", "KP_Equal"},
    {"AudioVolumeUp", "XF86AudioRaiseVolume"},
    {"AudioVolumeDown", "XF86AudioLowerVolume"},
    {"AudioVolumeMute", "XF86AudioMute"},
    {"MediaPlayPause", "XF86AudioPlay"},
    {"MediaTrackNext", "XF86AudioNext"},
    {"MediaTrackPrevious", "XF86AudioPrev"},
    {"MediaStop", "XF86AudioStop"},
});

const KeyName* find(std::string_view code) {
  for (const KeyName& entry : key_table) {
    if (core::text::equal_ignoring_ascii_case(entry.code, code)) return &entry;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string_view> canonical_code(std::string_view code) {
  const KeyName* entry = find(code);
  if (entry == nullptr) return std::nullopt;
  return entry->code;
}

std::optional<std::string_view> x_keysym_name(std::string_view code) {
  const KeyName* entry = find(code);
  if (entry == nullptr) return std::nullopt;
  return entry->keysym;
}

std::string to_text(const HotKey& hotkey) {
  std::string out;
  const auto add = [&out](Modifiers mods, Modifier m, std::string_view name) {
    if (!mods.has(m)) return;
    out += name;
    out += '+';
  };
  add(hotkey.modifiers, Modifier::super, "super");
  add(hotkey.modifiers, Modifier::control, "control");
  add(hotkey.modifiers, Modifier::alt, "alt");
  add(hotkey.modifiers, Modifier::shift, "shift");
  out += hotkey.code;
  return out;
}

}  // namespace platform::input
