// The time-domain steps of the filterbank for a run of frames: each frame's
// mean removed, pre-emphasis (every sample less 0.97 of its predecessor, the
// first less 0.97 of itself) and the analysis window, in double precision.
// Four samples per step with AVX2 where the processor has it, the same
// arithmetic one sample at a time elsewhere, so the values are the same on
// every processor.
// Pure: any thread.
#pragma once
#include <cstddef>

namespace speaker_diarization::detail {

inline constexpr std::size_t fbank_frame_length = 400;
inline constexpr std::size_t fbank_frame_shift = 160;

// Frame f < count starts at samples + f × fbank_frame_shift and goes to
// out + f × fbank_frame_length; `window` holds fbank_frame_length weights.
// A frame's mean is its sum over 400 taken as eight interleaved partial sums.
void prepare_frames(const float* samples, std::size_t count, const double* window, double* out);

// The same with the portable code only, whatever the processor.
void prepare_frames_portable(const float* samples, std::size_t count, const double* window,
                             double* out);

}  // namespace speaker_diarization::detail
