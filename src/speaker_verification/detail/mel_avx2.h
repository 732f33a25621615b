// The mel features' steps built for processors with AVX2 (mel_avx2.cpp, built
// with -mavx2 and without FMA or contraction; only called where the processor
// has AVX2). Each gives the bits of its portable counterpart in
// mel_features.cpp.
#pragma once
#include <cstddef>
#include <cstdint>

#include "speaker_verification/fft.h"

namespace speaker_verification::features::detail {

// The logarithm step for one batch of frames, in the RealPowerBatch layout:
// band m's energies of frames 0 .. 7 in energies[m] (frame 2j in re[j], frame
// 2j + 1 in im[j]). Each value is (float) log((double) ((float) energy + eps)),
// stored in frame order, the eight frames of band m at out[m * stride] ..
// out[m * stride + 7].
//
// Four logarithms at once in double precision, within a few units in the last
// place, rounded to single precision; a value whose double lies so close to a
// single-precision rounding midpoint that the C library's result might round
// the other way, or whose input is not a positive normal float, is taken from
// the C library instead (which the portable step calls for every value).
void log_energies_avx2(const fft::Lanes<double>* energies, std::size_t count, float eps, float* out,
                       std::size_t stride);

// Dither and pre-emphasis, four samples at a time: with d[i] = (unit(i) − 1) ×
// dither + samples[i], where unit(i) is draw i of the generator (states[k]
// holds the draws of samples k, k + 4, k + 8, ... and steps by
// s → a4 · s + c4) shifted right 33 bits times 2^-31, out[i] = d[i] −
// preemph × d[i − 1] (d[−1] = 0). With dither off (dither <= 0) d[i] is the
// sample; preemph 0 leaves d as it is. Handles the whole count, the last
// partial group included.
void condition_avx2(const float* samples, std::size_t count, float dither, float preemph,
                    const std::uint64_t (&states)[4], std::uint64_t a4, std::uint64_t c4,
                    float* out);

}  // namespace speaker_verification::features::detail
