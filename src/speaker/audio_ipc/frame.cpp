/*
 * Converts between the in-memory forms of a frame's fields and their wire forms, and holds the
 * counters that number frames and registrations.
 */
#include "speaker/audio_ipc/frame.h"

#include <array>

namespace speaker::audio_ipc {
namespace {

// The index is the code on the wire, so the order must not change. Index 0 is also the answer for
// an unknown label.
constexpr std::array<std::string_view, 5> path_labels = {
    raw_capture_path, "macos_vpio", "windows_wasapi_aec", "windows_voice_dmo", "aec3_software"};

}  // namespace

std::uint8_t capture_path_code(std::string_view label) {
  for (std::uint8_t code = 1; code < path_labels.size(); ++code) {
    if (path_labels[code] == label) return code;
  }
  return 0;
}

std::string_view capture_path_label(std::uint8_t code) {
  return code < path_labels.size() ? path_labels[code] : raw_capture_path;
}

std::vector<std::uint8_t> pcm_to_bytes(std::span<const std::int16_t> samples) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(samples.size() * 2);
  for (const std::int16_t sample : samples) {
    // Made unsigned before splitting: -2 becomes 0xfffe and is stored as fe, ff.
    const auto bits = static_cast<std::uint16_t>(sample);
    bytes.push_back(static_cast<std::uint8_t>(bits & 0xff));
    bytes.push_back(static_cast<std::uint8_t>(bits >> 8));
  }
  return bytes;
}

std::vector<std::int16_t> bytes_to_pcm(std::span<const std::uint8_t> bytes) {
  std::vector<std::int16_t> samples;
  samples.reserve(bytes.size() / 2);
  // Five bytes give two samples; the fifth has no partner and ends the loop.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    samples.push_back(static_cast<std::int16_t>(
        static_cast<std::uint16_t>(bytes[i] | (static_cast<unsigned>(bytes[i + 1]) << 8))));
  }
  return samples;
}

std::atomic<std::uint64_t>& frame_sequence() {
  // Starting at 1 keeps 0 free as the "nothing acknowledged yet" value in CreditState.
  static std::atomic<std::uint64_t> counter{1};
  return counter;
}

std::atomic<std::uint64_t>& registration_sequence() {
  static std::atomic<std::uint64_t> counter{1};
  return counter;
}

}  // namespace speaker::audio_ipc
