// ASCII-only case changes, for extensions, keys and protocol words: bytes
// outside A-Z (a-z) stay as they are. Pure; any thread.
#pragma once
#include <string>
#include <string_view>

namespace lumivar::files::detail {

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

inline std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace lumivar::files::detail
