// The agent-step answer as server-sent events: a receive buffer that cuts
// event blocks (ended by a blank line, "\n\n" or "\r\n\r\n") as bytes arrive,
// remembering how far it has looked so each byte is scanned once, and the
// reading of one block's data lines into one JSON event. Pure computation.
#pragma once
#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace meeting_pi::transport {

inline constexpr std::size_t max_event_buffer_bytes = 33'554'432;

class SseBuffer {
 public:
  // Appends a piece; "Meeting Pi backend event is too large" when the bytes
  // not yet taken and the piece together exceed 32 MiB (nothing is kept then).
  Status append(std::string_view piece);
  // The next complete block (without its blank line), or none.
  std::optional<std::string> take();
  // Bytes received and not yet taken.
  std::size_t pending() const { return bytes_.size() - begin_; }

 private:
  std::string bytes_;
  std::size_t begin_ = 0;    // start of the block being received
  std::size_t scanned_ = 0;  // bytes before this hold no block end
};

// The data values of one block, in order: lines starting with "data:", the
// rest after leading white space; CRs ending a line are dropped.
std::vector<std::string_view> data_values(std::string_view block);

// The block's event: none for no data or "[DONE]"; "Meeting Pi backend
// returned invalid UTF-8" / "Meeting Pi backend returned an invalid event".
Result<std::optional<nlohmann::json>> parse_sse_event(std::string_view block);

}  // namespace meeting_pi::transport
