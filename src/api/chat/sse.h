// Cutting a server-sent-event body into lines and reading its "data: " items,
// whatever the network's piece boundaries: a line, a "data: " prefix or a
// multi-byte character split across pieces is handled once, whole, when its line
// feed arrives.
//
// Pure computation: one SseLines per stream, used by one task at a time.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace api::chat {

// A stream line may hold at most this many bytes; one that grows past it ends
// the stream, so a peer that never sends a line feed cannot make memory grow.
inline constexpr std::size_t max_line_bytes = 1024 * 1024;

class SseLines {
 public:
  explicit SseLines(std::size_t line_limit = max_line_bytes) : line_limit_(line_limit) {}

  // Appends `bytes` and returns the lines they complete, in order, each decoded
  // as UTF-8 with every ill-formed subpart replaced by U+FFFD. The bytes after
  // the last line feed stay for the next call. Fails with
  // "stream line longer than {limit} bytes" when a line passes the limit.
  Result<std::vector<std::string>> feed(std::string_view bytes);

  // Bytes held for the line not yet ended.
  std::size_t pending() const { return buffer_.size(); }

 private:
  std::size_t line_limit_;
  std::string buffer_;
};

// What one line of the stream says.
enum class LineKind {
  skip,  // not a "data: " line with something after the prefix
  done,  // "data: [DONE]"
  data,  // a data line; payload() is the text after "data: "
};

// Trims the line (Unicode white space at both ends, so a carriage return goes)
// and classifies it; `payload` gets the text after "data: " for a data line.
LineKind classify_line(std::string_view line, std::string_view& payload);

}  // namespace api::chat
