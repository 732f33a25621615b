/*
 * Collects the bytes of a streamed answer and turns them into JSON events. A caller alternates
 * append, for each piece received, with take, repeated until it yields nothing because one piece
 * may complete several blocks; each block then goes to parse_sse_event. The two offsets keep
 * begin_ <= scanned_ <= bytes_.size() between calls.
 */
#include "meeting_pi/transport/sse.h"

#include <cstring>
#include <nlohmann/json.hpp>

#include "core/json.h"
#include "core/utf8.h"

namespace meeting_pi::transport {

Status SseBuffer::append(std::string_view piece) {
  // Comparing with the remaining room avoids a sum that could overflow; pending() never exceeds
  // the limit, so the subtraction can't wrap.
  if (piece.size() > max_event_buffer_bytes - pending()) {
    return error("Meeting Pi backend event is too large");
  }
  // Taken bytes are erased only once they fill at least half the buffer, so moving the rest costs
  // no more than was dropped. scanned_ must shift by the same amount.
  if (begin_ > 0 && begin_ >= bytes_.size() / 2) {
    bytes_.erase(0, begin_);
    scanned_ -= begin_;
    begin_ = 0;
  }
  bytes_.append(piece);
  return {};
}

std::optional<std::string> SseBuffer::take() {
  const char* data = bytes_.data();
  std::size_t at = std::max(scanned_, begin_);
  while (at < bytes_.size()) {
    const void* found = std::memchr(data + at, '\n', bytes_.size() - at);
    if (found == nullptr) break;
    const std::size_t lf = static_cast<std::size_t>(static_cast<const char*>(found) - data);
    std::size_t end = std::string::npos;
    // The bound on begin_ keeps the look-back inside the current block. For "data: a\n\n" from 0,
    // lf is 8 and end 7: the block is "data: a" and begin_ becomes 9.
    if (lf >= begin_ + 1 && data[lf - 1] == '\n') {
      end = lf - 1;
    } else if (lf >= begin_ + 3 && data[lf - 1] == '\r' && data[lf - 2] == '\n' &&
               data[lf - 3] == '\r') {
      end = lf - 3;
    }
    if (end != std::string::npos) {
      std::string block(data + begin_, end - begin_);
      begin_ = lf + 1;
      scanned_ = begin_;
      return block;
    }
    at = lf + 1;
  }
  // Every line feed so far was looked at with the bytes before it; a block end
  // completed later is found at its own final line feed.
  scanned_ = bytes_.size();
  return std::nullopt;
}

// The values are views into `block`, which must outlive them.
std::vector<std::string_view> data_values(std::string_view block) {
  std::vector<std::string_view> values;
  std::size_t start = 0;
  while (start <= block.size()) {
    std::size_t lf = block.find('\n', start);
    if (lf == std::string_view::npos) lf = block.size();
    std::string_view line = block.substr(start, lf - start);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with("data:")) {
      line.remove_prefix(5);
      while (const std::size_t n = core::utf8::white_space_at(line)) line.remove_prefix(n);
      values.push_back(line);
    }
    start = lf + 1;
  }
  return values;
}

Result<std::optional<nlohmann::json>> parse_sse_event(std::string_view block) {
  if (!core::utf8::is_valid(block)) return error("Meeting Pi backend returned invalid UTF-8");
  const std::vector<std::string_view> values = data_values(block);
  std::string joined;
  // Several data lines form one JSON text, joined by line feeds.
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) joined += '\n';
    joined.append(values[i]);
  }
  if (joined.empty() || joined == "[DONE]") return std::optional<nlohmann::json>();
  Result<core::json::Document> document = core::json::parse(joined);
  if (!document) return error("Meeting Pi backend returned an invalid event");
  return std::optional<nlohmann::json>(document->root().raw());
}

}  // namespace meeting_pi::transport
