// Built with -mavx2 (without FMA or contraction, see CMakeLists.txt) and only
// entered after fft::best_isa() found AVX2. See detail/mel_avx2.h.
#include "speaker_verification/detail/mel_avx2.h"

#include <cmath>
#include <cstdint>

namespace speaker_verification::features::detail {
namespace {

using D4 = double __attribute__((vector_size(32)));
using I4 = std::int64_t __attribute__((vector_size(32)));
using U4 = std::uint64_t __attribute__((vector_size(32)));
using F4 = float __attribute__((vector_size(16)));
using F8 = float __attribute__((vector_size(32)));
using UnalignedF4 = float __attribute__((vector_size(16), aligned(4), may_alias));
using UnalignedF8 = float __attribute__((vector_size(32), aligned(4), may_alias));
using Int4 = std::int32_t __attribute__((vector_size(16)));

// ln 2 in two parts; the first has 42 significant bits, so k × ln2_hi is
// exact for every exponent k of a double.
constexpr double ln2_hi = 0x1.62e42fefa3800p-1;
constexpr double ln2_lo = 0x1.ef35793c76730p-45;

// Vectors worked side by side: each logarithm is a long chain of dependent
// steps, so several are interleaved to keep the arithmetic units busy.
constexpr std::size_t side = 4;

// ln x for positive normal x: x = 2^k z with z in [√½, √2), and
// ln z = 2 atanh(s) with s = (z − 1) / (z + 1), |s| <= 0.1716, from its
// series up to s^21 (the next term is below 2^-55 of the sum). For a float x,
// z − 1 and z + 1 are exact, so the one division's rounding dominates: the
// result is within a few units in the last place of double precision.
void log_side(const D4 (&x)[side], D4 (&y)[side]) {
  D4 kd[side];
  D4 s[side];
  for (std::size_t v = 0; v < side; ++v) {
    const I4 bits = reinterpret_cast<I4>(x[v]);
    const I4 tmp = bits - 0x3fe6a09e667f3bcdLL;  // the bits of √½
    // k = floor(tmp / 2^52), by a logical shift of tmp moved up by 1024 · 2^52.
    const I4 k =
        reinterpret_cast<I4>(reinterpret_cast<U4>(tmp + (I4{} + (1024LL << 52))) >> 52) - 1024;
    const D4 z = reinterpret_cast<D4>(bits - (k << 52));
    // k as a double: 1.5 · 2^52 + k is exact, its low bits are k.
    kd[v] = reinterpret_cast<D4>(k + 0x4338000000000000LL) - 0x1.8p52;
    s[v] = (z - 1.0) / (z + 1.0);
  }
  constexpr double coefficients[] = {2.0 / 21.0, 2.0 / 19.0, 2.0 / 17.0, 2.0 / 15.0, 2.0 / 13.0,
                                     2.0 / 11.0, 2.0 / 9.0,  2.0 / 7.0,  2.0 / 5.0,  2.0 / 3.0};
  D4 s2[side];
  D4 p[side];
  for (std::size_t v = 0; v < side; ++v) {
    s2[v] = s[v] * s[v];
    p[v] = D4{} + coefficients[0];
  }
  for (std::size_t c = 1; c < sizeof coefficients / sizeof coefficients[0]; ++c) {
    for (std::size_t v = 0; v < side; ++v) p[v] = p[v] * s2[v] + coefficients[c];
  }
  for (std::size_t v = 0; v < side; ++v) {
    const D4 ln_z = (s[v] + s[v]) + s[v] * (s2[v] * p[v]);
    y[v] = kd[v] * ln2_hi + (kd[v] * ln2_lo + ln_z);
  }
}

// How far, in units of the double's last place, a result must stay from a
// single-precision rounding midpoint so that it and the C library's result
// (each within a few units of the exact logarithm) round to the same float.
constexpr std::int64_t midpoint_margin = 64;

// The rounded logarithms of `side` vectors of floats, in place.
void rounded_logs(F4 (&values)[side]) {
  D4 x[side];
  D4 y[side];
  for (std::size_t v = 0; v < side; ++v) x[v] = __builtin_convertvector(values[v], D4);
  log_side(x, y);
  for (std::size_t v = 0; v < side; ++v) {
    F4 out = __builtin_convertvector(y[v], F4);
    // Below the float's 23 fraction bits a double has 29; the rounding
    // midpoint is 1 followed by 28 zeros there.
    const I4 low = reinterpret_cast<I4>(y[v]) & ((1LL << 29) - 1);
    const I4 near_midpoint =
        reinterpret_cast<I4>(reinterpret_cast<U4>(low - ((1LL << 28) - midpoint_margin)) <=
                             static_cast<std::uint64_t>(2 * midpoint_margin));
    const I4 in_domain = (x[v] >= 0x1p-126) & (x[v] <= 0x1.fffffep127);
    const I4 redo = near_midpoint | ~in_domain;
    if ((redo[0] | redo[1] | redo[2] | redo[3]) != 0) {
      for (int lane = 0; lane < 4; ++lane) {
        if (redo[lane] != 0) {
          out[lane] = static_cast<float>(std::log(static_cast<double>(values[v][lane])));
        }
      }
    }
    values[v] = out;
  }
}

}  // namespace

void log_energies_avx2(const fft::Lanes<double>* energies, std::size_t count, float eps, float* out,
                       std::size_t stride) {
  constexpr std::size_t bands_per_step = side / 2;
  const F4 epsilon = F4{} + eps;
  for (std::size_t m0 = 0; m0 < count; m0 += bands_per_step) {
    F4 values[side];
    for (std::size_t b = 0; b < bands_per_step; ++b) {
      // Past the last band: a harmless stand-in, never stored.
      const fft::Lanes<double>& e = energies[m0 + b < count ? m0 + b : m0];
      values[2 * b] = __builtin_convertvector(e.re, F4) + epsilon;
      values[2 * b + 1] = __builtin_convertvector(e.im, F4) + epsilon;
    }
    rounded_logs(values);
    for (std::size_t b = 0; b < bands_per_step && m0 + b < count; ++b) {
      const F8 frames =
          __builtin_shufflevector(values[2 * b], values[2 * b + 1], 0, 4, 1, 5, 2, 6, 3, 7);
      *reinterpret_cast<UnalignedF8*>(out + (m0 + b) * stride) = frames;
    }
  }
}

void condition_avx2(const float* samples, std::size_t count, float dither, float preemph,
                    const std::uint64_t (&initial)[4], std::uint64_t a4, std::uint64_t c4,
                    float* out) {
  constexpr float unit_step = 4.656612873077392578125e-10f;  // 2^-31
  const bool dithered = dither > 0.0f;
  const bool emphasis = preemph > 0.0f;
  U4 states = {initial[0], initial[1], initial[2], initial[3]};
  F4 previous{};
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    F4 d = *reinterpret_cast<const UnalignedF4*>(samples + i);
    if (dithered) {
      // 31 bits: exact in a signed 32-bit integer, the cheaper conversion.
      const F4 r = __builtin_convertvector(__builtin_convertvector(states >> 33, Int4), F4);
      const F4 unit = r * unit_step;
      d = (unit + -1.0f) * dither + d;
      states = states * a4 + c4;
    }
    const F4 before = __builtin_shufflevector(previous, d, 3, 4, 5, 6);
    *reinterpret_cast<UnalignedF4*>(out + i) = emphasis ? d - preemph * before : d;
    previous = d;
  }
  float last = previous[3];
  for (std::size_t k = 0; i < count; ++i, ++k) {
    float d = samples[i];
    if (dithered) {
      const auto r = static_cast<float>(static_cast<std::int32_t>(states[k] >> 33));
      d = (r * unit_step + -1.0f) * dither + d;
    }
    out[i] = emphasis ? d - preemph * last : d;
    last = d;
  }
}

}  // namespace speaker_verification::features::detail
