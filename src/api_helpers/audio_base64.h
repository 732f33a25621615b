// Decoding the audio clips the interface sends as base64 text (or as a data
// URL). Pure function: any thread, no blocking.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace api_helpers {

// Clips larger than this (decoded) are refused before any decoding work.
inline constexpr std::size_t max_audio_bytes = 32 * 1024 * 1024;

// White space trimmed at both ends; everything up to the first comma dropped;
// then strict base64 (RFC 4648 section 4 alphabet, complete padded groups, zero
// leftover bits, nothing else accepted). Failure: "Failed to decode audio data: "
// followed by "Invalid symbol {byte}, offset {i}.", "Invalid input length: {n}",
// "Invalid last symbol {byte}, offset {i}.", "Invalid padding" or
// "audio larger than 33554432 bytes".
Result<std::vector<std::uint8_t>> decode_audio_base64(std::string_view text);

}  // namespace api_helpers
