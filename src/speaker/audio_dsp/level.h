// Level adjustment of recordings before they are encoded (speech-segment WAVs,
// continuous recordings): quiet speech is raised towards a target RMS, and
// peaks the gain pushes past full scale are limited smoothly. Also the test for
// digital silence.
//
// Pure function on the calling thread.
#pragma once
#include <span>
#include <vector>

namespace speaker::audio_dsp {

inline constexpr float silence_rms = 0.001f;  // below: left as it is
inline constexpr float max_gain = 10.0f;
inline constexpr float limiter_knee = 0.9f;  // magnitudes up to here pass unchanged

// Digital silence: no sample reaches one 16-bit step (every magnitude below
// 1/32768; not-a-number counts as silence), so the audio writes as zeros. The
// capture paths let it skip their heavy stages (echo cancelling, voice
// tagging): a muted or absent microphone then costs next to nothing.
inline constexpr float digital_silence_limit = 1.0f / 32768.0f;
bool is_digital_silence(std::span<const float> samples);

// The limiter alone: |y| up to the knee unchanged; above it the magnitude
// follows knee + (1 - knee)·tanh((|y| - knee)/(1 - knee)), which joins the
// straight line without a step or a kink and stays below 1.
float limit(float y);

// gain = min(target / rms, 10) applied to every sample, then limit(). Empty
// input, or an RMS below 0.001 (silence is not amplified), comes back as is.
std::vector<float> normalize_audio_level(std::span<const float> samples, float target_rms);

}  // namespace speaker::audio_dsp
