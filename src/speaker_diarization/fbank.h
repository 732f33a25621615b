// Kaldi-style 80-bin log mel filterbank of one diarization window, the input
// of the CAM++ and WeSpeaker speaker models.
//
// 16 kHz mono samples, unscaled: 400-sample frames every 160 samples, each
// with its mean removed, pre-emphasis 0.97, the Povey or the Hamming window,
// a 512-point power spectrum, 80 triangular mel filters from 20 Hz to 8 kHz,
// ln(max(energy, float epsilon)); then each bin's mean over the window is
// subtracted from every frame. Computed in double precision and handed out as
// 32-bit floats, no dither.
//
// Pure: any thread. The windows and the filters are made once per process,
// the transform once per thread; the frames go through the speaker model's
// batched real-frame transform (speaker_verification/real_power.h) eight at a
// time (one call per 1 s window, at most every 400 ms of speech).
#pragma once
#include <span>
#include <vector>

#include "core/result.h"

namespace speaker_diarization::fbank {

inline constexpr std::size_t frame_length = 400;
inline constexpr std::size_t frame_shift = 160;
inline constexpr std::size_t mel_bins = 80;

// T = (L − 400) / 160 + 1 frames of 80 values each, or
// "audio too short for a single FBank frame" when L < 400.
// `hamming` picks the Hamming window (WeSpeaker); false picks Povey (CAM++).
Result<std::vector<std::vector<float>>> compute_with(std::span<const float> samples, bool hamming);

}  // namespace speaker_diarization::fbank
