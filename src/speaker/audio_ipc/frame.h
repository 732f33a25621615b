// One chunk of captured audio on its way to the interface: 16-bit mono PCM with
// its source, flag bits, capture path, rate, sequence number and capture time,
// and the codes and labels those fields carry. Frames are moved by value from
// their builder into the ordered channel's queue and from there into a batch.
//
// The two process-wide counters live for the whole process and are never reset:
// the channel's worker numbers frames in queue order from frame_sequence() (so
// numbering continues across registrations), and each accepted channel
// registration takes its id from registration_sequence(). Both start at 1.
#pragma once
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace speaker::audio_ipc {

// Source codes.
inline constexpr std::uint8_t source_speaker = 0;  // system audio
inline constexpr std::uint8_t source_mic = 1;

// Flag bits; bits 5 to 7 are always 0.
inline constexpr std::uint8_t flag_speech_known = 0x01;
inline constexpr std::uint8_t flag_is_speech = 0x02;  // only together with 0x01
inline constexpr std::uint8_t flag_vpio = 0x04;
inline constexpr std::uint8_t flag_echo_cancelled = 0x08;
inline constexpr std::uint8_t flag_degraded = 0x10;

// The raw device input path's label (code 0; also every system-audio frame).
inline constexpr std::string_view raw_capture_path = "raw_cpal";

struct AudioPcmFrame {
  // Signed 16-bit little-endian mono samples; never empty and of even length on
  // the wire (the channel drops an empty frame and a trailing odd byte).
  std::vector<std::uint8_t> payload;
  std::uint64_t sequence = 0;      // assigned by the channel's worker
  std::uint64_t timestamp_ms = 0;  // capture time on the audio clock
  std::uint32_t sample_rate = 16000;
  std::uint8_t source = source_speaker;
  std::uint8_t flags = 0;
  std::uint8_t capture_path = 0;
  friend bool operator==(const AudioPcmFrame&, const AudioPcmFrame&) = default;
};

// The speech bits of a three-valued speech state: 0x00 not judged, 0x01 no
// speech, 0x03 speech.
constexpr std::uint8_t speech_flags(std::optional<bool> is_speech) {
  if (!is_speech) return 0;
  return *is_speech ? static_cast<std::uint8_t>(flag_speech_known | flag_is_speech)
                    : flag_speech_known;
}

// The speech state a frame's flags carry (none when bit 0 is clear).
constexpr std::optional<bool> speech_state(std::uint8_t flags) {
  if ((flags & flag_speech_known) == 0) return std::nullopt;
  return (flags & flag_is_speech) != 0;
}

// Capture-path label to code, compared byte for byte: "macos_vpio" 1,
// "windows_wasapi_aec" 2, "windows_voice_dmo" 3, "aec3_software" 4; anything
// else (the raw label included) 0.
std::uint8_t capture_path_code(std::string_view label);
// The reverse: 1 to 4 to their labels, every other code to raw_capture_path.
std::string_view capture_path_label(std::uint8_t code);

// Each sample as 2 bytes, low byte first, in order.
std::vector<std::uint8_t> pcm_to_bytes(std::span<const std::int16_t> samples);
// Little-endian sample pairs back to samples; a trailing odd byte is ignored.
std::vector<std::int16_t> bytes_to_pcm(std::span<const std::uint8_t> bytes);

std::atomic<std::uint64_t>& frame_sequence();
std::atomic<std::uint64_t>& registration_sequence();

}  // namespace speaker::audio_ipc
