/*
 * Each frame first updates whether the reference is playing, then the noise floor, then the speech
 * peak, and from these decides whether the guard is engaged and which gain to aim for. The gain is
 * smoothed between frames and limited once more per frame before scaling. Counters and peaks carry
 * over from call to call, so frames must arrive in order.
 */
#include "speaker/mic_level_guard/mic_level_guard.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace speaker::mic_level_guard {
namespace {

template <class T>
T saturating_inc(T v) {
  // Holding at the maximum keeps a long streak from wrapping to 0 and undoing a state it had
  // reached.
  return v == std::numeric_limits<T>::max() ? v : static_cast<T>(v + 1);
}

}  // namespace

void MicLevelGuard::set_armed(bool armed) {
  armed_ = armed;
  noise_floor_ = 1.0f;
  has_speech_peak_ = false;
  engaged_ = false;
  speech_frames_ = 0;
  loud_streak_ = 0;
  gain_ = 1.0f;
}

GuardEvent MicLevelGuard::process(std::span<float> frame, float reference_rms) {
  if (reference_rms >= ref_active_rms) {
    ref_active_streak_ = saturating_inc(ref_active_streak_);
    ref_quiet_streak_ = 0;
    // Two active frames (20 ms) switch the reference on, but 150 quiet ones (1.5 s) are needed to
    // switch it off, so short pauses in playback do not let the gain back in.
    if (ref_active_streak_ >= ref_active_frames) ref_active_ = true;
  } else {
    ref_active_streak_ = 0;
    ref_quiet_streak_ = saturating_inc(ref_quiet_streak_);
    if (ref_quiet_streak_ >= ref_quiet_frames) ref_active_ = false;
  }
  if (!armed_) return {};

  float peak = 0;
  for (const float s : frame) peak = std::max(peak, std::abs(s));
  // Digital silence is skipped, as it would pull the floor to almost nothing and make later noise
  // look like speech.
  if (peak >= 1e-5f) {
    if (peak < noise_floor_) {
      noise_floor_ = peak;
    } else {
      // The floor drops at once but rises by about 0.5 dB per second, so speech barely lifts it.
      noise_floor_ = std::min(noise_floor_ * noise_floor_rise, peak);
    }
  }

  GuardEvent event;
  bool decide = false;  // step 7 (the decision), else straight to the target
  bool unity = false;   // step 9 with target 1
  if (peak >= min_speech_peak && !ref_active_ && peak >= speech_over_floor * noise_floor_) {
    loud_streak_ = saturating_inc(loud_streak_);
    // Fewer than eight loud frames in a row (80 ms) may be a click, so they do not feed the speech
    // peak; an earlier peak can still drive the decision.
    if (loud_streak_ < loud_frames_for_speech) {
      if (has_speech_peak_) {
        decide = speech_frames_ >= speech_frames_to_decide;
      } else {
        unity = true;
      }
    } else {
      speech_frames_ = saturating_inc(speech_frames_);
      // The remembered peak fades by about 2 dB per second, so it follows a talker who becomes
      // quieter.
      speech_peak_ = has_speech_peak_ ? std::max(speech_peak_ * speech_peak_decay, peak) : peak;
      has_speech_peak_ = true;
      decide = speech_frames_ > speech_frames_to_decide - 1;
    }
  } else {
    loud_streak_ = 0;
    if (!has_speech_peak_) {
      unity = true;
    } else {
      decide = speech_frames_ >= speech_frames_to_decide;
    }
  }

  if (!unity && decide) {
    // The gap between the engage and release levels stops the guard from toggling around a single
    // threshold.
    if (!engaged_ && speech_peak_ < engage_below) {
      engaged_ = true;
      event = {GuardEvent::Kind::engaged, speech_peak_,
               std::min(std::max(1.0f, target_peak / speech_peak_), max_gain)};
    } else if (engaged_ && speech_peak_ > release_above) {
      engaged_ = false;
      event = {GuardEvent::Kind::released, speech_peak_, 0};
      unity = true;
    }
  }
  float target = 1.0f;
  if (!unity && engaged_ && !ref_active_) {
    // A speech peak of 0.02 asks for gain 10; 0.005 would ask for 40 and is held at 31.6.
    target = std::min(std::max(1.0f, target_peak / speech_peak_), max_gain);
  }
  // The gain falls in one frame but climbs by at most 1.259 times per frame, so reaching 10 takes
  // ten frames.
  gain_ = target < gain_ ? target : std::min(target, gain_ * max_step);

  if (gain_ > 1.0f) {
    // At gain 10 a frame peaking at 0.2 is scaled by 4.45 to stay at 0.89; gain_ is unchanged, so
    // the next quieter frame gets the full gain again.
    const float applied = peak * gain_ > peak_ceiling ? std::max(1.0f, peak_ceiling / peak) : gain_;
    for (float& s : frame) s *= applied;
  }
  return event;
}

}  // namespace speaker::mic_level_guard
