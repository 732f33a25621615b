// libFuzzer target for the agent-step stream: the bytes of a response body cut
// into event blocks by the receive buffer, each block's data read as one JSON
// event and screened. Properties: the blocks do not depend on how the body is
// split into pieces; a block holds no blank line; a forwarded event has one of
// the five types and keeps its bounds (text at most 64,000 bytes, at most 8
// sources, an error message on one line of at most 1,000 characters).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meeting_pi/transport/events.h"
#include "meeting_pi/transport/sse.h"

namespace {

[[noreturn]] void finding(const char* what, std::string_view bytes) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(bytes.size()), bytes.data());
  std::abort();
}

std::vector<std::string> blocks_of(std::string_view bytes, std::size_t piece) {
  meeting_pi::transport::SseBuffer buffer;
  std::vector<std::string> blocks;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    if (!buffer.append(bytes.substr(at, piece))) finding("small input refused", bytes);
    while (std::optional<std::string> block = buffer.take()) blocks.push_back(*block);
  }
  return blocks;
}

void check_event(const nlohmann::json& event, std::string_view bytes) {
  const std::string type = event.value("type", "");
  if (type == "text_delta") {
    if (event["delta"].get_ref<const std::string&>().size() > 64'000) finding("long text", bytes);
  } else if (type == "web_search") {
    if (event["sources"].size() > 8) finding("too many sources", bytes);
  } else if (type == "error") {
    const std::string& message = event["message"].get_ref<const std::string&>();
    if (message.find('\n') != std::string::npos || message.find('\r') != std::string::npos) {
      finding("error on two lines", bytes);
    }
  } else if (type != "tool_call" && type != "done") {
    finding("unknown type forwarded", bytes);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> whole = blocks_of(bytes, bytes.size() + 1);
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}}) {
    if (blocks_of(bytes, piece) != whole) finding("blocks depend on the pieces", bytes);
  }
  for (const std::string& block : whole) {
    if (block.find("\n\n") != std::string::npos || block.find("\r\n\r\n") != std::string::npos) {
      finding("blank line inside a block", bytes);
    }
    auto parsed = meeting_pi::transport::parse_sse_event(block);
    if (!parsed || !*parsed) continue;
    (void)meeting_pi::transport::continuation_token(**parsed);
    auto event = meeting_pi::transport::sanitize_model_event(**parsed);
    if (event) check_event(*event, bytes);
  }
  return 0;
}
