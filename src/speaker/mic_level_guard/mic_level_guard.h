// The level guard of the echo-cancelled microphone: when the input is a raw
// built-in microphone array (armed), a talker whose confirmed speech stays
// quieter than -30 dBFS is raised towards a peak of 0.2 (at most +30 dB), in
// steps of at most +2 dB per 10 ms frame, never pushing a frame's peak past
// 0.89. While the computer plays sound (the reference is active) the gain falls
// back to 1 at once, so echo residue is never amplified.
//
// One guard per capture attempt, used by its engine thread only; no locks, no
// allocation.
#pragma once
#include <cstdint>
#include <span>

namespace speaker::mic_level_guard {

inline constexpr float ref_active_rms = 0.003f;
inline constexpr std::uint16_t ref_active_frames = 2;
inline constexpr std::uint16_t ref_quiet_frames = 150;
inline constexpr float noise_floor_rise = 1.000576f;
inline constexpr float min_speech_peak = 0.001f;
inline constexpr float speech_over_floor = 4.0f;
inline constexpr std::uint32_t loud_frames_for_speech = 8;
inline constexpr std::uint32_t speech_frames_to_decide = 100;
inline constexpr float speech_peak_decay = 0.9977f;
inline constexpr float engage_below = 0.0316f;   // -30 dBFS
inline constexpr float release_above = 0.0447f;  // -27 dBFS
inline constexpr float target_peak = 0.2f;
inline constexpr float max_gain = 31.6f;
inline constexpr float max_step = 1.259f;  // +2 dB
inline constexpr float peak_ceiling = 0.89f;

struct GuardEvent {
  enum class Kind : std::uint8_t { none, engaged, released };
  Kind kind = Kind::none;
  float speech_peak = 0;
  float target_gain = 0;  // engaged only
};

class MicLevelGuard {
 public:
  // Arms or disarms; either way the speech tracking starts over (the
  // reference tracking carries on).
  void set_armed(bool armed);
  // One 10 ms frame after echo cancellation, scaled in place when the guard acts.
  GuardEvent process(std::span<float> frame, float reference_rms);

  bool armed() const { return armed_; }
  bool engaged() const { return engaged_; }
  bool ref_active() const { return ref_active_; }
  float gain() const { return gain_; }
  bool has_speech_peak() const { return has_speech_peak_; }
  float speech_peak() const { return speech_peak_; }
  std::uint32_t speech_frames() const { return speech_frames_; }

 private:
  bool armed_ = false;
  bool has_speech_peak_ = false;
  float speech_peak_ = 0;
  float noise_floor_ = 1.0f;
  std::uint32_t speech_frames_ = 0;
  std::uint32_t loud_streak_ = 0;
  float gain_ = 1.0f;
  std::uint16_t ref_active_streak_ = 0;
  std::uint16_t ref_quiet_streak_ = 65535;
  bool ref_active_ = false;
  bool engaged_ = false;
};

}  // namespace speaker::mic_level_guard
