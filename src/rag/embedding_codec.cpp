/*
 * Converts floats to bytes and back by shifting their bit patterns, so the stored blob is the same
 * whatever the host's byte order.
 */
#include "rag/embedding_codec.h"

#include <bit>
#include <cstring>

namespace rag::embedding_codec {

std::vector<std::uint8_t> embedding_to_bytes(std::span<const float> embedding) {
  std::vector<std::uint8_t> out;
  out.reserve(embedding.size() * 4);
  for (const float f : embedding) {
    const auto bits = std::bit_cast<std::uint32_t>(f);
    // Lowest byte first: 1.0f has the bits 0x3F800000 and is stored as 00 00 80 3F.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  }
  return out;
}

std::vector<float> bytes_to_embedding(std::span<const std::uint8_t> bytes) {
  std::vector<float> out;
  out.reserve(bytes.size() / 4);
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    std::uint32_t bits = 0;
    for (std::size_t j = 0; j < 4; ++j) bits |= static_cast<std::uint32_t>(bytes[i + j]) << (8 * j);
    out.push_back(std::bit_cast<float>(bits));
  }
  return out;
}

}  // namespace rag::embedding_codec
