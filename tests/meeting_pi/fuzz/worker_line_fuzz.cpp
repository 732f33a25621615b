// libFuzzer target for the reading of worker lines: the bytes a worker writes
// to its standard output, split into frames (with a small frame limit so the
// limit is reached), each frame parsed strictly and read as the output reader
// reads it. Properties: the same bytes give the same frames and the same
// failure whatever the read sizes; a frame holds no line feed and stays within
// the limit; a frame is the input up to its line feed less one carriage
// return; an accepted id keeps the id rule; a step event has an id of 1 to 160
// characters without controls and at most 8 sources; read bounds keep their
// range.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/utf8.h"
#include "meeting_pi/protocol.h"
#include "meeting_pi/worker_lines.h"

namespace {

constexpr std::size_t fuzz_frame_limit = 256;

[[noreturn]] void finding(const char* what, std::string_view bytes) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(bytes.size()), bytes.data());
  std::abort();
}

struct Frames {
  std::vector<std::string> lines;
  std::string failure;
};

Frames read_all(std::string_view bytes, std::size_t piece) {
  std::size_t offset = 0;
  meeting_pi::FrameReader reader(
      [&](char* data, std::size_t size) -> Result<std::size_t> {
        const std::size_t n = std::min({size, piece, bytes.size() - offset});
        std::copy_n(bytes.data() + offset, n, data);
        offset += n;
        return n;
      },
      fuzz_frame_limit);
  Frames frames;
  for (;;) {
    auto next = reader.next();
    if (!next) {
      frames.failure = next.error();
      return frames;
    }
    if (!*next) return frames;
    frames.lines.push_back(**next);
  }
}

void check_line(const std::string& text) {
  auto document = core::json::parse(text);
  if (!document) return;
  const nlohmann::json& line = document->root().raw();
  auto id = meeting_pi::protocol_id(line);
  if (!id) return;
  if (!meeting_pi::valid_protocol_id(*id)) finding("accepted id breaks the rule", text);
  if (auto event = meeting_pi::step_event(*id, line)) {
    const std::string step_id = (*event)["step"]["id"];
    if (step_id.empty() || core::utf8::char_count(step_id) > 160 ||
        core::utf8::has_control(step_id)) {
      finding("step id out of shape", text);
    }
    if ((*event)["step"]["sources"].size() > 8) finding("too many sources", text);
    (void)(*event).dump();
  }
  if (auto bounds = meeting_pi::read_request_bounds(line)) {
    if (bounds->max_bytes == 0 || bounds->max_bytes > 131'072) finding("read size", text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 17;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Frames small = read_all(bytes, piece);
  const Frames whole = read_all(bytes, 8'192);
  if (small.lines != whole.lines || small.failure != whole.failure) {
    finding("frames depend on read sizes", bytes);
  }
  std::size_t offset = 0;
  for (const std::string& line : whole.lines) {
    if (line.find('\n') != std::string::npos) finding("line feed inside a frame", bytes);
    if (line.size() > fuzz_frame_limit) finding("frame over the limit", bytes);
    const std::size_t end = bytes.find('\n', offset);
    if (end == std::string_view::npos) finding("frame without a line feed", bytes);
    std::string_view raw = bytes.substr(offset, end - offset);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    if (raw != line) finding("frame differs from its bytes", bytes);
    offset = end + 1;
    check_line(line);
  }
  return 0;
}
