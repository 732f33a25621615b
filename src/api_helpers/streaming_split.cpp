#include "api_helpers/streaming_split.h"

#include <algorithm>

#include "core/utf8.h"

namespace api_helpers {

std::vector<std::string> split_for_streaming(std::string_view text) {
  std::vector<std::string> pieces;
  std::string current;
  bool after_space = false;
  while (!text.empty()) {
    const core::utf8::Char c = core::utf8::next_char(text);
    const bool space = core::utf8::is_white_space(c.code_point);
    if (!space && after_space && !current.empty()) {
      pieces.push_back(std::move(current));
      current.clear();
    }
    current.append(text.substr(0, c.bytes));
    after_space = space;
    text.remove_prefix(c.bytes);
  }
  if (!current.empty()) pieces.push_back(std::move(current));
  return pieces;
}

std::chrono::milliseconds stream_pause(std::size_t pieces) {
  if (pieces < 2) return std::chrono::milliseconds(0);
  const auto ms = static_cast<std::int64_t>(std::min<std::size_t>(300 / pieces, 12));
  return std::chrono::milliseconds(ms);
}

}  // namespace api_helpers
