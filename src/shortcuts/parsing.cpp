#include "shortcuts/parsing.h"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <optional>
#include <utility>

#include "logging/logging.h"

namespace shortcuts::parsing {
namespace {

using platform::input::HotKey;
using platform::input::Modifier;

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<Modifier> modifier_of(const std::string& token) {
  static constexpr std::array<std::pair<std::string_view, Modifier>, 12> table{{
      {"shift", Modifier::shift},
      {"ctrl", Modifier::control},
      {"control", Modifier::control},
      {"alt", Modifier::alt},
      {"option", Modifier::alt},
      {"cmd", Modifier::super},
      {"command", Modifier::super},
      {"super", Modifier::super},
      // The "Ctrl" half of "Cmd or Ctrl": Control is this platform's command key.
      {"cmdorctrl", Modifier::control},
      {"cmdorcontrol", Modifier::control},
      {"commandorctrl", Modifier::control},
      {"commandorcontrol", Modifier::control},
  }};
  for (const auto& [name, modifier] : table) {
    if (token == name) return modifier;
  }
  return std::nullopt;
}

std::optional<std::string> key_code_of(const std::string& token) {
  if (token.size() == 1) {
    const char c = token[0];
    if (c >= 'a' && c <= 'z') {
      return fmt::format("Key{}", static_cast<char>(c - 'a' + 'A'));
    }
    if (c >= '0' && c <= '9') return fmt::format("Digit{}", c);
    static constexpr std::array<std::pair<char, std::string_view>, 11> punctuation{{
        {'-', "Minus"},
        {'=', "Equal"},
        {'[', "BracketLeft"},
        {']', "BracketRight"},
        {'\\', "Backslash"},
        {';', "Semicolon"},
        {'\'', "Quote"},
        {'`', "Backquote"},
        {',', "Comma"},
        {'.', "Period"},
        {'/', "Slash"},
    }};
    for (const auto& [ch, code] : punctuation) {
      if (c == ch) return std::string(code);
    }
    return std::nullopt;
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> aliases{{
      {"up", "ArrowUp"},
      {"down", "ArrowDown"},
      {"left", "ArrowLeft"},
      {"right", "ArrowRight"},
      {"esc", "Escape"},
      {"return", "Enter"},
  }};
  for (const auto& [alias, code] : aliases) {
    if (token == alias) return std::string(code);
  }
  if (token.size() == 4 && token.starts_with("num") && token[3] >= '0' && token[3] <= '9') {
    return fmt::format("Numpad{}", token[3]);
  }
  if (const auto code = platform::input::canonical_code(token)) return std::string(*code);
  return std::nullopt;
}

std::string format_error(std::string_view text) {
  return fmt::format(
      "Invalid hotkey format: \"{}\", an hotkey should have the modifiers first and only one "
      "main key, for example: \"Shift + Alt + K\"",
      text);
}

}  // namespace

Result<HotKey> parse_hotkey(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = text.find('+', start);
    tokens.push_back(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  HotKey hotkey;
  bool have_key = false;
  for (const std::string_view raw : tokens) {
    const std::string_view token = trim(raw);
    if (token.empty()) {
      return error(fmt::format("Found empty token while parsing hotkey: {}", text));
    }
    const std::string name = lower(token);
    if (const std::optional<Modifier> modifier = modifier_of(name)) {
      if (have_key) return error(format_error(text));
      hotkey.modifiers = hotkey.modifiers.with(*modifier);
      continue;
    }
    std::optional<std::string> code = key_code_of(name);
    if (!code.has_value()) {
      return error(fmt::format(
          "Couldn't recognize \"{}\" as a valid key for hotkey, it is not a key name this "
          "application knows",
          token));
    }
    if (have_key) return error(format_error(text));
    hotkey.code = std::move(*code);
    have_key = true;
  }
  if (!have_key) return error(format_error(text));
  return hotkey;
}

bool is_unregistered_binding(std::string_view id) {
  return id == "screenshot" || id == "focus_input" || id == "audio_recording" ||
         id == "toggle_dashboard";
}

Result<std::vector<ShortcutRegistration>> shortcuts_to_register(
    const config::ShortcutsConfig& config) {
  std::vector<ShortcutRegistration> out;
  for (const auto& [id, binding] : config.bindings) {
    if (is_unregistered_binding(id)) continue;
    if (!binding.enabled || binding.key.empty()) continue;
    if (id == "move_window") {
      const std::string_view modifiers = trim(binding.key);
      if (modifiers.empty()) continue;
      for (const std::string_view direction : {"up", "down", "left", "right"}) {
        std::string key = fmt::format("{}+{}", modifiers, direction);
        Result<HotKey> hotkey = parse_hotkey(key);
        if (!hotkey.has_value()) {
          std::string text =
              fmt::format("Invalid shortcut '{}' for move_window: {}", key, hotkey.error());
          logging::write("{}", text);
          return error(std::move(text));
        }
        out.push_back(
            {fmt::format("move_window_{}", direction), std::move(key), std::move(*hotkey)});
      }
      continue;
    }
    Result<HotKey> hotkey = parse_hotkey(binding.key);
    if (!hotkey.has_value()) {
      std::string text =
          fmt::format("Invalid shortcut '{}' for action '{}': {}", binding.key, id, hotkey.error());
      logging::write("{}", text);
      return error(std::move(text));
    }
    out.push_back({id, binding.key, std::move(*hotkey)});
  }
  return out;
}

}  // namespace shortcuts::parsing
