// The voice-activity settings of system-audio capture: which mode it runs in
// (speech segments or continuous), the segmentation thresholds and whether the
// noise suppressor runs. Read from the interface as an object (snake_case keys,
// "denoiser_enabled" optional, unknown keys skipped, a repeated key refused) or
// as an array of 9 or 10 values in field order; written as the object, floats in
// their shortest 32-bit form.
//
// Settings from the interface pass check_memory_bounds() before any capture uses
// them: a hop must complete (hop_size 1 to 16384 samples) and the pre-roll that a
// segment keeps before its first loud hop stays within 20 s at 48 kHz, so no
// setting can make capture memory grow without bound. update_vad_config() checks
// the two ranges of validate_update() first. Pure functions.
#pragma once
#include <cstdint>

#include "core/json.h"
#include "core/result.h"

namespace speaker::audio_state {

struct VadConfig {
  // true: speech-segment capture; false: continuous capture.
  bool enabled = false;
  // Samples per analysis hop at the device's rate.
  std::uint64_t hop_size = 256;
  // A hop louder than this (root-mean-square) counts as loud.
  float sensitivity_rms = 0.0f;
  // A hop whose largest absolute sample is above this counts as loud.
  float peak_threshold = 0.0f;
  // Quiet hops in a row that close an open segment.
  std::uint64_t silence_chunks = 1000;
  // Loud hops a closed segment needs to be kept.
  std::uint64_t min_speech_chunks = 1;
  // Hops of pre-roll before the first loud hop.
  std::uint64_t pre_speech_chunks = 1;
  // Stored and returned; no capture rule reads it.
  float noise_gate_threshold = 0.0f;
  // Seconds; announced when a continuous recording begins.
  std::uint64_t max_recording_duration_secs = 180;
  // The streaming noise suppressor on system audio.
  bool denoiser_enabled = false;

  friend bool operator==(const VadConfig&, const VadConfig&) = default;
};

constexpr auto json_record(core::json::Tag<VadConfig>) {
  using core::json::field;
  return core::json::record<VadConfig>(
      "VadConfig", {.deny_unknown_fields = false, .accept_array = true},
      field<&VadConfig::enabled>("enabled"), field<&VadConfig::hop_size>("hop_size"),
      field<&VadConfig::sensitivity_rms>("sensitivity_rms"),
      field<&VadConfig::peak_threshold>("peak_threshold"),
      field<&VadConfig::silence_chunks>("silence_chunks"),
      field<&VadConfig::min_speech_chunks>("min_speech_chunks"),
      field<&VadConfig::pre_speech_chunks>("pre_speech_chunks"),
      field<&VadConfig::noise_gate_threshold>("noise_gate_threshold"),
      field<&VadConfig::max_recording_duration_secs>("max_recording_duration_secs"),
      field<&VadConfig::denoiser_enabled>("denoiser_enabled", {.default_if_missing = true}));
}

// The largest hop: a hop must complete within a fraction of a second even at
// 96 kHz, or the stream to the interface stalls behind it.
inline constexpr std::uint64_t max_hop_size = 16384;
// The largest pre-roll in samples (hop_size x pre_speech_chunks): 20 s at 48 kHz.
inline constexpr std::uint64_t max_pre_roll_samples = 960'000;

// hop_size within 1..max_hop_size and the pre-roll within max_pre_roll_samples.
// Used by update_vad_config() and by every capture start that takes settings.
Status check_memory_bounds(const VadConfig& config);

// update_vad_config()'s checks, in order: sensitivity_rms within 0.0..1.0,
// max_recording_duration_secs at most 3600, then check_memory_bounds().
Status validate_update(const VadConfig& config);

}  // namespace speaker::audio_state
