#include "api_helpers/audio_base64.h"

#include <fmt/format.h>

#include "core/utf8.h"

namespace api_helpers {
namespace {

int sextet(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

Result<std::vector<std::uint8_t>> refuse(std::string reason) {
  return error("Failed to decode audio data: " + reason);
}

}  // namespace

Result<std::vector<std::uint8_t>> decode_audio_base64(std::string_view text) {
  text = core::utf8::trim_white_space(text);
  if (const std::size_t comma = text.find(','); comma != std::string_view::npos) {
    text.remove_prefix(comma + 1);
  }
  if (text.size() / 4 * 3 > max_audio_bytes) {
    return refuse(fmt::format("audio larger than {} bytes", max_audio_bytes));
  }
  std::size_t data = 0;
  while (data < text.size() && sextet(static_cast<unsigned char>(text[data])) >= 0) ++data;
  if (data < text.size() && text[data] != '=') {
    return refuse(
        fmt::format("Invalid symbol {}, offset {}.", static_cast<unsigned char>(text[data]), data));
  }
  for (std::size_t i = data; i < text.size(); ++i) {
    if (text[i] != '=') {
      return refuse(fmt::format("Invalid symbol {}, offset {}.", static_cast<int>('='), data));
    }
  }
  const std::size_t padding = text.size() - data;
  if (data % 4 == 1) return refuse(fmt::format("Invalid input length: {}", text.size()));
  const std::size_t expected_padding = data % 4 == 0 ? 0 : 4 - data % 4;
  if (padding != expected_padding) return refuse("Invalid padding");
  if (data % 4 != 0) {
    const auto last = static_cast<unsigned char>(text[data - 1]);
    const int mask = data % 4 == 2 ? 0x0F : 0x03;
    if ((sextet(last) & mask) != 0) {
      return refuse(fmt::format("Invalid last symbol {}, offset {}.", last, data - 1));
    }
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(data / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int count = 0;
  for (std::size_t i = 0; i < data; ++i) {
    bits = (bits << 6) | static_cast<std::uint32_t>(sextet(static_cast<unsigned char>(text[i])));
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<std::uint8_t>((bits >> count) & 0xFF));
    }
  }
  return bytes;
}

}  // namespace api_helpers
