#include "xlsx/detail/number_format.h"

namespace xlsx::detail {

FormatKind builtin_format_kind(std::uint32_t id) {
  // ECMA-376 Part 1, 18.8.30: 14-22 and 45-47 are dates and times, 46 is the
  // elapsed-hours format; 27-36 and 50-58 are the East Asian date formats.
  if (id == 46) return FormatKind::duration;
  if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || id == 45 || id == 47 ||
      (id >= 50 && id <= 58)) {
    return FormatKind::date;
  }
  return FormatKind::plain;
}

FormatKind format_code_kind(std::string_view code) {
  bool date = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') {  // a literal text
      const auto end = code.find('"', i + 1);
      if (end == std::string_view::npos) break;
      i = end;
    } else if (c == '\\' || c == '_' || c == '*') {  // escaped, padding and fill characters
      ++i;
    } else if (c == '[') {
      const auto end = code.find(']', i + 1);
      if (end == std::string_view::npos) break;
      const std::string_view inside = code.substr(i + 1, end - i - 1);
      if (!inside.empty() && inside.find_first_not_of("hHmMsS") == std::string_view::npos) {
        return FormatKind::duration;
      }
      i = end;  // a colour, a condition or a locale
    } else if (c == ';') {
      break;  // the first section decides
    } else {
      switch (c) {
        case 'd':
        case 'D':
        case 'm':
        case 'M':
        case 'y':
        case 'Y':
        case 'h':
        case 'H':
        case 's':
        case 'S':
          date = true;
          break;
        default:
          break;
      }
    }
  }
  return date ? FormatKind::date : FormatKind::plain;
}

}  // namespace xlsx::detail
