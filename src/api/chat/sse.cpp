#include "api/chat/sse.h"

#include <fmt/format.h>

#include "core/utf8.h"

namespace api::chat {

Result<std::vector<std::string>> SseLines::feed(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t feed_at = bytes.find('\n', start);
    if (feed_at == std::string_view::npos) break;
    const std::string_view tail = bytes.substr(start, feed_at - start);
    if (buffer_.size() + tail.size() > line_limit_) {
      return error(fmt::format("stream line longer than {} bytes", line_limit_));
    }
    std::string line;
    if (buffer_.empty()) {
      core::utf8::append_lossy(line, tail);
    } else {
      buffer_.append(tail);
      core::utf8::append_lossy(line, buffer_);
      buffer_.clear();
    }
    lines.push_back(std::move(line));
    start = feed_at + 1;
  }
  const std::string_view rest = bytes.substr(start);
  if (buffer_.size() + rest.size() > line_limit_) {
    return error(fmt::format("stream line longer than {} bytes", line_limit_));
  }
  buffer_.append(rest);
  return lines;
}

LineKind classify_line(std::string_view line, std::string_view& payload) {
  constexpr std::string_view prefix = "data: ";
  const std::string_view trimmed = core::utf8::trim_white_space(line);
  if (!trimmed.starts_with(prefix) || trimmed.size() == prefix.size()) return LineKind::skip;
  payload = trimmed.substr(prefix.size());
  return payload == "[DONE]" ? LineKind::done : LineKind::data;
}

}  // namespace api::chat
