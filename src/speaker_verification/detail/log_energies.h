// The logarithm step of the mel features for one batch of frames, in the
// RealPowerBatch layout: band m's energies of frames 0 .. 7 in energies[m]
// (frame 2j in re[j], frame 2j + 1 in im[j]). Each value is
// (float) log((double) ((float) energy + eps)), stored in frame order, the eight
// frames of band m at out[m * stride] .. out[m * stride + 7].
//
// The portable version (mel_features.cpp) calls the C library's log for every
// value. The AVX2 version (log_energies_avx2.cpp, only called where the
// processor has AVX2) evaluates four logarithms at once in double precision to
// within a few units in the last place and rounds them to single precision;
// a value whose double lies so close to a single-precision rounding midpoint
// that the C library's result might round the other way, or whose input is
// not a positive normal float, is taken from the C library instead. Both give
// the same bits.
#pragma once
#include <cstddef>

#include "speaker_verification/fft.h"

namespace speaker_verification::features::detail {

void log_energies_avx2(const fft::Lanes<double>* energies, std::size_t count, float eps, float* out,
                       std::size_t stride);

}  // namespace speaker_verification::features::detail
