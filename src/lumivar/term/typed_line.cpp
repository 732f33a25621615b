#include "lumivar/term/typed_line.h"

#include <array>

#include "core/text_case.h"
#include "core/utf8.h"

namespace lumivar::ledger {

namespace {

using core::text::ascii_lower;

constexpr std::array<std::string_view, 4> reset_commands = {"/clear", "/reset", "/new", "/resume"};

// Whether a typed line, trimmed and with ASCII letters lower-cased, is one of
// the reset commands alone or followed by a space and arguments.
bool is_reset_command(std::string_view line) {
  const std::string command = ascii_lower(core::utf8::trim_white_space(line));
  for (std::string_view word : reset_commands) {
    if (command == word) return true;
    if (command.size() > word.size() && command.starts_with(word) && command[word.size()] == ' ') {
      return true;
    }
  }
  return false;
}

}  // namespace

bool TypedLine::feed(std::string_view data) {
  bool reset = false;
  while (!data.empty()) {
    const core::utf8::Char next = core::utf8::next_char(data);
    const std::string_view bytes = data.substr(0, next.bytes);
    const char32_t c = next.code_point;
    data.remove_prefix(next.bytes);
    switch (escape) {
      case Escape::after_esc:
        escape = c == U'O'   ? Escape::single_shift
                 : c == U'[' ? Escape::control_sequence
                 : c == U']' ? Escape::os_command
                             : Escape::none;
        continue;
      case Escape::control_sequence:
        if (c >= 0x40 && c <= 0x7E) {
          escape = Escape::none;
          // Cursor up or down recalls another line from the history.
          if (c == U'A' || c == U'B') line.clear();
        }
        continue;
      case Escape::single_shift:
        escape = Escape::none;
        if (c == U'A' || c == U'B') line.clear();
        continue;
      case Escape::os_command:
        if (c == U'\x07' || c == U'\x1b') escape = Escape::none;
        continue;
      case Escape::none:
        break;
    }
    if (c == U'\x03' || c == U'\x15') {
      line.clear();
    } else if (c == U'\x08' || c == U'\x7f') {
      core::utf8::drop_last_char(line);
    } else if (c == U'\x1b') {
      escape = Escape::after_esc;
    } else if (c == U'\n' || c == U'\r') {
      if (is_reset_command(line)) reset = true;
      line.clear();
    } else if (c < 0x20 || (c >= 0x80 && c <= 0x9F)) {
      // Other control characters do not type anything.
    } else if (line.size() < max_bytes) {
      line += bytes;
    }
  }
  return reset;
}

}  // namespace lumivar::ledger
