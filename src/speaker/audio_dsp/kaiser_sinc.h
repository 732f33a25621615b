// The windowed-sinc kernel of the audio resamplers: 25 taps around the input
// position, a sinc low-pass and a Kaiser window of half-width 13 and beta 5,
// with the window's Bessel function I0 in the polynomial approximations of
// Abramowitz and Stegun (9.8.1 below 3.75, 9.8.2 from 3.75 on).
//
// resample() evaluates the kernel once per rate pair: the fractional input
// positions of a rational rate change repeat with a period of
// to / gcd(from, to) outputs, so each phase's 25 weights are computed once and
// reused (48 kHz to 16 kHz has a single phase). Rate pairs with more phases
// than the table allows are evaluated tap by tap. Either way each output is
// the weight-normalised sum over the taps inside the input, in double
// precision, clamped to [-1, 1]; outputs whose weight sum is at most 1e-10 in
// magnitude are 0.
//
// Pure functions; the phase table is kept per thread for the last rate pair.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace speaker::audio_dsp::kaiser_sinc {

inline constexpr int half_taps = 12;  // taps -12 ... +12
inline constexpr double window_half_width = 13.0;
inline constexpr double window_beta = 5.0;
inline constexpr double i0_of_beta = 27.239871894394888;  // i0(5) by the same polynomials
inline constexpr std::size_t max_table_phases = 4096;

// The modified Bessel function of order 0, Abramowitz and Stegun 9.8.1/9.8.2.
double i0(double x);

// The sinc cutoff (as a fraction of the input rate) for `from` -> `to`: 90 % of
// the output's Nyquist frequency when downsampling, else 0.45.
double cutoff(std::uint32_t from, std::uint32_t to);

// The unnormalised weight of a tap at distance `d` (input samples) from the
// position: sin(2x)/(2x) with x = d·π·cutoff (1 when |d| < 1e-10), times the
// Kaiser window (0 beyond the half-width).
double weight(double d, double cutoff);

// Fills `out` with the outputs 0 .. out.size()-1 of `samples` (at `from` Hz)
// resampled to `to` Hz: output i sits at input position i·from/to. Both rates
// must be positive.
void resample(std::span<const float> samples, std::uint32_t from, std::uint32_t to,
              std::span<float> out);

// The same, evaluating the kernel for every tap (the reference the table is
// checked against, and the path for rate pairs with too many phases).
void resample_direct(std::span<const float> samples, std::uint32_t from, std::uint32_t to,
                     std::span<float> out);

}  // namespace speaker::audio_dsp::kaiser_sinc
