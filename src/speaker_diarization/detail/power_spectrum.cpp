#include "speaker_diarization/detail/power_spectrum.h"

#include <cmath>
#include <numbers>

namespace speaker_diarization::detail {
namespace {

// The real frame of 512 points is transformed as 256 complex points (even
// samples the real parts, odd samples the imaginary parts), then unpacked.
constexpr std::size_t points = spectrum_points / 2;
constexpr std::size_t stages = 8;  // 2^8 = 256

using Pair = double __attribute__((vector_size(16)));  // lane 0: first frame, lane 1: second

struct Twiddles {
  // The butterflies' factors e^(−2πij/(2h)) of the stage of half-width h at
  // [h + j], j < h (h = 4 .. 128), so each stage reads its own run.
  std::array<double, points> re{}, im{};
  // e^(−2πik/512) for k < 256, the unpacking's factors.
  std::array<double, points> half_re{}, half_im{};
  std::array<std::size_t, points> reversed{};  // bit reversal of 8 bits

  Twiddles() {
    for (std::size_t h = 4; h < points; h *= 2) {
      for (std::size_t j = 0; j < h; ++j) {
        const double a = std::numbers::pi * static_cast<double>(j) / static_cast<double>(h);
        re[h + j] = std::cos(a);
        im[h + j] = -std::sin(a);
      }
    }
    for (std::size_t k = 0; k < points; ++k) {
      const double a =
          2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(spectrum_points);
      half_re[k] = std::cos(a);
      half_im[k] = -std::sin(a);
      std::size_t r = 0;
      for (std::size_t bit = 0; bit < stages; ++bit) r |= ((k >> bit) & 1U) << (stages - 1 - bit);
      reversed[k] = r;
    }
  }
};

const Twiddles& twiddles() {
  static const Twiddles t;
  return t;
}

}  // namespace

void power_spectra(const RealFrame& first, const RealFrame& second, PowerBins& first_power,
                   PowerBins& second_power) {
  const Twiddles& t = twiddles();
  std::array<Pair, points> re, im;
  // Radix-2 decimation in time. The first two stages (factors 1 and −i) run
  // as one multiplication-free pass over groups of four, reading the input in
  // bit-reversed order.
  const auto load = [&](std::size_t slot, Pair& x_re, Pair& x_im) {
    const std::size_t n = t.reversed[slot];
    x_re = Pair{first[2 * n], second[2 * n]};
    x_im = Pair{first[2 * n + 1], second[2 * n + 1]};
  };
  for (std::size_t g = 0; g < points; g += 4) {
    Pair x0_re, x0_im, x1_re, x1_im, x2_re, x2_im, x3_re, x3_im;
    load(g, x0_re, x0_im);
    load(g + 1, x1_re, x1_im);
    load(g + 2, x2_re, x2_im);
    load(g + 3, x3_re, x3_im);
    const Pair a0_re = x0_re + x1_re, a0_im = x0_im + x1_im;
    const Pair a1_re = x0_re - x1_re, a1_im = x0_im - x1_im;
    const Pair a2_re = x2_re + x3_re, a2_im = x2_im + x3_im;
    const Pair a3_re = x2_re - x3_re, a3_im = x2_im - x3_im;
    re[g] = a0_re + a2_re;
    im[g] = a0_im + a2_im;
    re[g + 2] = a0_re - a2_re;
    im[g + 2] = a0_im - a2_im;
    // a3 × (−i) = (a3_im, −a3_re)
    re[g + 1] = a1_re + a3_im;
    im[g + 1] = a1_im - a3_re;
    re[g + 3] = a1_re - a3_im;
    im[g + 3] = a1_im + a3_re;
  }
  // The other six stages two at a time (half-widths h and 2h), each value
  // loaded and stored once per two stages; the arithmetic is that of the two
  // radix-2 stages.
  const auto butterfly = [](Pair& p_re, Pair& p_im, Pair& q_re, Pair& q_im, double w_re,
                            double w_im) {
    const Pair u_re = q_re * w_re - q_im * w_im;
    const Pair u_im = q_re * w_im + q_im * w_re;
    q_re = p_re - u_re;
    q_im = p_im - u_im;
    p_re += u_re;
    p_im += u_im;
  };
  for (std::size_t half = 4; half < points; half *= 4) {
    const double* narrow_re = t.re.data() + half;
    const double* narrow_im = t.im.data() + half;
    const double* wide_re = t.re.data() + 2 * half;
    const double* wide_im = t.im.data() + 2 * half;
    for (std::size_t start = 0; start < points; start += 4 * half) {
      for (std::size_t j = 0; j < half; ++j) {
        const std::size_t i0 = start + j, i1 = i0 + half, i2 = i1 + half, i3 = i2 + half;
        Pair x0_re = re[i0], x0_im = im[i0], x1_re = re[i1], x1_im = im[i1];
        Pair x2_re = re[i2], x2_im = im[i2], x3_re = re[i3], x3_im = im[i3];
        butterfly(x0_re, x0_im, x1_re, x1_im, narrow_re[j], narrow_im[j]);
        butterfly(x2_re, x2_im, x3_re, x3_im, narrow_re[j], narrow_im[j]);
        butterfly(x0_re, x0_im, x2_re, x2_im, wide_re[j], wide_im[j]);
        butterfly(x1_re, x1_im, x3_re, x3_im, wide_re[j + half], wide_im[j + half]);
        re[i0] = x0_re;
        im[i0] = x0_im;
        re[i1] = x1_re;
        im[i1] = x1_im;
        re[i2] = x2_re;
        im[i2] = x2_im;
        re[i3] = x3_re;
        im[i3] = x3_im;
      }
    }
  }
  // Unpacking: with A = Z[k] and C = Z[256 − k], the even samples' spectrum
  // is E = (A + conj C) / 2, the odd samples' O = (A − conj C) / 2i, and
  // X[k] = E + e^(−2πik/512) O.
  const Pair dc = re[0] + im[0];
  const Pair nyquist = re[0] - im[0];
  first_power[0] = dc[0] * dc[0];
  second_power[0] = dc[1] * dc[1];
  first_power[points] = nyquist[0] * nyquist[0];
  second_power[points] = nyquist[1] * nyquist[1];
  for (std::size_t k = 1; k < points; ++k) {
    const Pair a_re = re[k], a_im = im[k];
    const Pair c_re = re[points - k], c_im = im[points - k];
    const Pair e_re = 0.5 * (a_re + c_re);
    const Pair e_im = 0.5 * (a_im - c_im);
    const Pair o_re = 0.5 * (a_im + c_im);
    const Pair o_im = 0.5 * (c_re - a_re);
    const double w_re = t.half_re[k];
    const double w_im = t.half_im[k];
    const Pair x_re = e_re + (o_re * w_re - o_im * w_im);
    const Pair x_im = e_im + (o_re * w_im + o_im * w_re);
    const Pair p = x_re * x_re + x_im * x_im;
    first_power[k] = p[0];
    second_power[k] = p[1];
  }
}

}  // namespace speaker_diarization::detail
