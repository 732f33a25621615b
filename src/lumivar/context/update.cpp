#include "lumivar/context/update.h"

#include "core/utf8.h"

namespace lumivar::context {
namespace {

std::string joined_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += " | ";
    out += lines[i];
  }
  return out;
}

// One space for every control character, so the text stays one line and
// carries no terminal escape. Ill-formed bytes become U+FFFD: a lone byte
// such as 0x9B must not reach a terminal that reads 8-bit controls.
std::string single_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const core::utf8::Char c = core::utf8::next_char(text);
    if (core::utf8::is_control(c.code_point)) {
      out.push_back(' ');
    } else {
      core::utf8::append_code_point(out, c.code_point);
    }
    text.remove_prefix(c.bytes);
  }
  return out;
}

}  // namespace

std::string Update::line() const {
  std::vector<std::string> parts;
  if (context) parts.push_back(*context);
  if (form == Form::delta) {
    if (!corrected.empty()) parts.push_back("Corrected earlier lines: " + joined_lines(corrected));
    if (!new_lines.empty()) parts.push_back("New transcript lines: " + joined_lines(new_lines));
  } else if (!lines.empty()) {
    const std::string older =
        form == Form::tail ? " (older lines are in " + (folder / "transcript.md").string() + ")"
                           : std::string();
    parts.push_back("Meeting transcript so far" + older + ": " + joined_lines(lines));
  }
  if (screenshot) parts.push_back("Screenshot: " + *screenshot);

  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += ' ';
    text += parts[i];
  }
  return single_line(text);
}

}  // namespace lumivar::context
