// A system-wide hot key: a set of modifiers and one main key, named by its W3C
// UI Events `code` value ("KeyA", "ArrowUp", "Backslash", "F5" ...). Plain
// values and a fixed table: no threads, no blocking, nothing fails.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::input {

enum class Modifier : std::uint8_t {
  shift = 1U << 0U,
  control = 1U << 1U,
  alt = 1U << 2U,    // Option
  super = 1U << 3U,  // Command
};

// A set of modifiers as a bit mask of Modifier values.
struct Modifiers {
  std::uint8_t bits = 0;
  bool has(Modifier m) const { return (bits & static_cast<std::uint8_t>(m)) != 0; }
  Modifiers with(Modifier m) const {
    return Modifiers{static_cast<std::uint8_t>(bits | static_cast<std::uint8_t>(m))};
  }
  friend bool operator==(Modifiers, Modifiers) = default;
};

struct HotKey {
  Modifiers modifiers;
  std::string code;  // a name of the key table, in its canonical spelling
  friend bool operator==(const HotKey&, const HotKey&) = default;
};

enum class KeyState : std::uint8_t { pressed, released };

// The canonical spelling of a key code, compared without regard to case
// ("keya" -> "KeyA"); none when the table does not know it.
std::optional<std::string_view> canonical_code(std::string_view code);

// The X keysym name of a known code ("KeyA" -> "a", "Backslash" -> "backslash").
std::optional<std::string_view> x_keysym_name(std::string_view code);

// "super+shift+KeyK": modifiers in the order super, control, alt, shift, then the
// code. For logs and error texts.
std::string to_text(const HotKey& hotkey);

}  // namespace platform::input
