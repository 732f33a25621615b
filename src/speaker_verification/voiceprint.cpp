/*
 * Writes float vectors as base64 text and reads them back, scores pairs of them by cosine, and
 * makes name keys, ids and timestamps. deserialize_embedding() reverses serialize_embedding() bit
 * for bit but checks only that the bytes divide into floats, so width and finiteness are left to
 * is_usable(). The two cosines differ in summation order and in how they treat tiny norms, so
 * their results need not match to the last bit. Nothing here keeps state between calls.
 */
#include "speaker_verification/voiceprint.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/crypto.h"
#include "core/encoding.h"
#include "core/utf8.h"
#include "db/user_db/keyword_search.h"

namespace speaker_verification {

std::string serialize_embedding(std::span<const float> values) {
  std::vector<std::uint8_t> bytes(values.size() * 4);
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &values[i], 4);
    // Shifting the bit pattern puts the low byte first on any host: 1.0f is 0x3F800000 and is
    // stored as 00 00 80 3F.
    for (int b = 0; b < 4; ++b)
      bytes[i * 4 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(bits >> (8 * b));
  }
  return core::encoding::base64_encode(bytes);
}

bool is_usable(std::span<const float> values) {
  return values.size() == voiceprint_dim &&
         std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

float cosine_floored(std::span<const float> a, std::span<const float> b) {
  if (a.size() != b.size() || a.empty()) return 0.0f;
  float dot = 0, na = 0, nb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    dot += a[i] * b[i];
    na += a[i] * a[i];
    nb += b[i] * b[i];
  }
  // The floor keeps the divisor above zero, so an all-zero vector scores 0 / 1e-9 = 0 instead of
  // NaN.
  return dot / std::max(std::sqrt(na) * std::sqrt(nb), 1e-9f);
}

float lane_dot(std::span<const float> a, std::span<const float> b) {
  constexpr std::size_t lanes = 8;
  const std::size_t n = std::min(a.size(), b.size());
  std::array<float, lanes> acc{};
  std::size_t i = 0;
  for (; i + lanes <= n; i += lanes) {
    for (std::size_t l = 0; l < lanes; ++l) acc[l] += a[i + l] * b[i + l];
  }
  // The last n mod 8 values start again at lane 0, which keeps value i in lane i mod 8: with n =
  // 10, values 8 and 9 join lanes 0 and 1.
  for (std::size_t l = 0; i < n; ++i, ++l) acc[l] += a[i] * b[i];
  // Float addition is not associative, so regrouping these sums can change the last bits of every
  // score.
  return ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
}

float cosine_eps(std::span<const float> a, std::span<const float> b) {
  if (a.empty() || a.size() != b.size()) return 0.0f;
  const float dot = lane_dot(a, b);
  const float norm_a = std::sqrt(lane_dot(a, a));
  const float norm_b = std::sqrt(lane_dot(b, b));
  constexpr float eps = std::numeric_limits<float>::epsilon();
  if (norm_a < eps || norm_b < eps) return 0.0f;
  return dot / (norm_a * norm_b);
}

std::string new_uuid() {
  auto bytes = core::crypto::random_bytes(16);
  std::vector<std::uint8_t> b = bytes.has_value() ? *bytes : std::vector<std::uint8_t>(16, 0);
  // The high four bits of byte 6 become the version (0xAB turns into 0x4B) and the top two bits of
  // byte 8 the variant (0xFF turns into 0xBF); the other 122 bits stay as they were.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  const std::string hex = core::encoding::hex_encode(b);
  return fmt::format("{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4),
                     hex.substr(16, 4), hex.substr(20));
}

std::int64_t now_ms(const core::clock::Clock& clock) {
  return std::max<std::int64_t>(0, clock.unix_millis());
}

}  // namespace speaker_verification

namespace speaker_verification::commands::persistence {

Result<std::vector<float>> deserialize_embedding(std::string_view text) {
  auto bytes = core::encoding::base64_decode(text);
  if (!bytes.has_value())
    return error(fmt::format("Failed to decode embedding: {}", bytes.error()));
  // Six bytes are refused, as they would leave half a float; zero bytes pass and give an empty
  // vector.
  if (bytes->size() % 4 != 0) return error("Invalid embedding data");
  std::vector<float> out(bytes->size() / 4);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::uint32_t bits = static_cast<std::uint32_t>((*bytes)[i * 4]) |
                               (static_cast<std::uint32_t>((*bytes)[i * 4 + 1]) << 8) |
                               (static_cast<std::uint32_t>((*bytes)[i * 4 + 2]) << 16) |
                               (static_cast<std::uint32_t>((*bytes)[i * 4 + 3]) << 24);
    std::memcpy(&out[i], &bits, 4);
  }
  return out;
}

std::string normalize_name(std::string_view name) {
  const std::string valid = core::utf8::to_valid(name);
  std::string joined;
  std::string_view rest = valid;
  bool pending_space = false;
  while (!rest.empty()) {
    const core::utf8::Char c = core::utf8::next_char(rest);
    const std::string_view bytes = rest.substr(0, c.bytes);
    rest.remove_prefix(c.bytes);
    if (core::utf8::is_white_space(c.code_point)) {
      // White space is only remembered here and written before the next visible character, so
      // leading and trailing runs vanish: "  Ann   Lee " gives "ann lee" after lower-casing.
      pending_space = !joined.empty();
      continue;
    }
    if (pending_space) joined += ' ';
    pending_space = false;
    joined += bytes;
  }
  return db::user_db::keyword_search::to_lower(joined);
}

}  // namespace speaker_verification::commands::persistence
