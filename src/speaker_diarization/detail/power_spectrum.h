// The 512-point power spectrum of real frames, two frames per transform: the
// frames ride in the two lanes of one vector of doubles, so every butterfly
// serves both at once. Double precision throughout. Pure: any thread.
#pragma once
#include <array>
#include <cstddef>

namespace speaker_diarization::detail {

inline constexpr std::size_t spectrum_points = 512;
inline constexpr std::size_t spectrum_bins = spectrum_points / 2 + 1;

using RealFrame = std::array<double, spectrum_points>;
using PowerBins = std::array<double, spectrum_bins>;

// |X[k]|² for k = 0 .. 256 of the forward DFT X[k] = Σ x[n] e^(−2πikn/512) of
// each of the two frames.
void power_spectra(const RealFrame& first, const RealFrame& second, PowerBins& first_power,
                   PowerBins& second_power);

}  // namespace speaker_diarization::detail
