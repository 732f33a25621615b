// The small shared pieces of the people store: the current model's id and
// width, the text form of a voiceprint (little-endian f32 bytes in padded,
// canonical base64), the name key, cosines, new ids and the current time.
// Pure functions; any thread.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/result.h"

namespace speaker_verification {

inline constexpr std::string_view current_model = "titanet_large_embs_v2";
inline constexpr std::size_t voiceprint_dim = 192;

// Text form of a voiceprint.
std::string serialize_embedding(std::span<const float> values);

// Whether `values` is exactly 192 finite floats.
bool is_usable(std::span<const float> values);

// cos(a, b) = a·b / max(|a||b|, 1e-9), in f32; 0 when the lengths differ or are 0.
float cosine_floored(std::span<const float> a, std::span<const float> b);

// The matcher's cosine: 0 for an empty probe, different lengths, or a norm
// below the f32 epsilon; otherwise a·b / (|a||b|), every sum made by lane_dot().
float cosine_eps(std::span<const float> a, std::span<const float> b);

// a·b over the first min(|a|, |b|) values in f32, summed in eight interleaved
// lanes (value i into lane i mod 8) that are then added in a fixed order. The
// lanes let the loop run on vector registers; the fixed order makes the result
// the same wherever it is called, so the matcher's fast path and cosine_eps()
// agree to the last bit.
float lane_dot(std::span<const float> a, std::span<const float> b);

// A random version-4 UUID, lower-case hyphenated.
std::string new_uuid();

// Unix milliseconds, 0 before 1970.
std::int64_t now_ms(const core::clock::Clock& clock);

}  // namespace speaker_verification

namespace speaker_verification::commands::persistence {

// "Failed to decode embedding: {}" or "Invalid embedding data" on failure.
Result<std::vector<float>> deserialize_embedding(std::string_view text);

// White-space runs to one space, ends trimmed, Unicode lower case.
std::string normalize_name(std::string_view name);

}  // namespace speaker_verification::commands::persistence
