// The stored form of a text embedding: each 32-bit float as its four
// little-endian IEEE-754 bytes, in order, with no header (384 floats are 1,536
// bytes). The same blob goes to rag_entries.embedding and vec_conversations.
// Pure; any thread.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace rag::embedding_codec {

std::vector<std::uint8_t> embedding_to_bytes(std::span<const float> embedding);

// Consecutive 4-byte groups read back as floats; 1 to 3 trailing bytes are
// ignored and the count is not checked against 384.
std::vector<float> bytes_to_embedding(std::span<const std::uint8_t> bytes);

}  // namespace rag::embedding_codec
