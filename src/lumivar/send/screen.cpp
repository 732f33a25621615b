#include "lumivar/send/screen.h"

#include <array>

#include "core/text_case.h"
#include "core/utf8.h"

namespace lumivar {

namespace {

constexpr char32_t esc = 0x1B;
constexpr char32_t bel = 0x07;

// Skips the escape sequence that starts at `text` (its ESC included); answers
// how many bytes it spans. Sequences cut off by the end of the text end there.
std::size_t escape_length(std::string_view text) {
  std::size_t at = 1;  // past ESC
  if (at >= text.size()) return at;
  const char kind = text[at];
  if (kind == '[') {
    // A control sequence: up to and including its final character (@ to ~).
    ++at;
    while (at < text.size()) {
      const core::utf8::Char c = core::utf8::next_char(text.substr(at));
      at += c.bytes;
      if (c.code_point >= 0x40 && c.code_point <= 0x7E) break;
    }
    return at;
  }
  if (kind == ']') {
    // An operating-system command: up to BEL or ESC "\".
    ++at;
    while (at < text.size()) {
      const core::utf8::Char c = core::utf8::next_char(text.substr(at));
      at += c.bytes;
      if (c.code_point == bel) break;
      if (c.code_point == esc && at < text.size() && text[at] == '\\') {
        ++at;
        break;
      }
    }
    return at;
  }
  // ESC and one more character.
  return at + core::utf8::next_char(text.substr(at)).bytes;
}

bool holds(std::string_view text, std::string_view phrase) {
  return text.find(phrase) != std::string_view::npos;
}

constexpr std::array<std::string_view, 2> trust_phrases = {"trust this folder", "do you trust"};
constexpr std::array<std::string_view, 3> sign_in_phrases = {"sign in with chatgpt", "device code",
                                                             "run /login"};

}  // namespace

std::string compact_screen(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  while (!text.empty()) {
    const core::utf8::Char c = core::utf8::next_char(text);
    if (c.code_point == esc) {
      text.remove_prefix(escape_length(text));
      continue;
    }
    if (!core::utf8::is_white_space(c.code_point) && !core::utf8::is_control(c.code_point)) {
      core::utf8::append_code_point(kept, c.code_point);
    }
    text.remove_prefix(c.bytes);
  }
  return core::text::to_lower(kept);
}

std::string screen_window(std::string_view text) {
  std::string compacted = compact_screen(text);
  if (compacted.size() <= screen_window_bytes) return compacted;
  std::size_t from = compacted.size() - screen_window_bytes;
  while (from < compacted.size() && (static_cast<unsigned char>(compacted[from]) & 0xC0) == 0x80) {
    ++from;
  }
  return compacted.substr(from);
}

std::optional<std::string> waiting_on_user(std::string_view recent) {
  const std::string lower = core::text::to_lower(recent);
  for (std::string_view phrase : trust_phrases) {
    if (holds(lower, phrase)) return std::string(trust_text);
  }
  for (std::string_view phrase : sign_in_phrases) {
    if (holds(lower, phrase)) return std::string(sign_in_text);
  }
  return std::nullopt;
}

std::optional<std::string> waiting_on_user(const term::Session& tab) {
  return waiting_on_user(tab.recent_output(user_wait_bytes));
}

std::optional<std::string> pending_choice(std::string_view recent) {
  const std::string window = screen_window(recent);
  if (holds(window, "doyouwant") && holds(window, "1.yes")) return std::string(permission_text);
  return std::nullopt;
}

std::optional<std::string> pending_choice(const term::Session& tab) {
  return pending_choice(tab.recent_output(screen_bytes));
}

bool agent_busy(std::string_view screen) { return holds(screen_window(screen), "esctointerrupt"); }

}  // namespace lumivar
