// The passes of the mixed-radix transform, written once over a value type V:
// the scalar T for one transform, a vector of T for a batch. Every lane of a
// vector goes through the arithmetic of the scalar run, operation for
// operation, so a batch's lanes equal single runs bit for bit.
//
// Included by fft.cpp (portable) and fft_avx2.cpp (built with -mavx2): all of
// it has internal linkage and uses no library templates, so neither unit's
// instructions can stand in for the other's at link time.
#pragma once
#include <cstddef>

#include "speaker_verification/fft.h"

namespace speaker_verification::fft::passes {
namespace {

template <class V, class T>
inline Complex<V> mul(Complex<V> a, Complex<T> w) {
  return {a.re * w.re - a.im * w.im, a.re * w.im + a.im * w.re};
}

// The first column of every stage has twiddles of exactly 1 (in the last
// stages that is most of the work): it is done without the multiplications.
template <bool Twiddled, class V, class T>
inline void column2(std::size_t stride, std::size_t m, std::size_t p, Complex<T> w,
                    const Complex<V>* __restrict x, Complex<V>* __restrict y) {
  for (std::size_t q = 0; q < stride; ++q) {
    const Complex<V> a = x[q + stride * p];
    const Complex<V> b = x[q + stride * (p + m)];
    y[q + stride * (2 * p)] = {a.re + b.re, a.im + b.im};
    const Complex<V> d{a.re - b.re, a.im - b.im};
    y[q + stride * (2 * p + 1)] = Twiddled ? mul(d, w) : d;
  }
}

template <class V, class T>
void stage2(const detail::PlanView<T>& plan, const detail::Stage& s, std::size_t stride,
            const Complex<V>* __restrict x, Complex<V>* __restrict y) {
  const std::size_t m = s.span / 2;
  const Complex<T>* tw = plan.twiddles + s.twiddle_offset;
  column2<false>(stride, m, 0, Complex<T>{}, x, y);
  for (std::size_t p = 1; p < m; ++p) column2<true>(stride, m, p, tw[p], x, y);
}

template <bool Twiddled, bool Inverse, class V, class T>
inline void column4(std::size_t stride, std::size_t m, std::size_t p, const Complex<T>* w,
                    const Complex<V>* __restrict x, Complex<V>* __restrict y) {
  for (std::size_t q = 0; q < stride; ++q) {
    const Complex<V> a0 = x[q + stride * p];
    const Complex<V> a1 = x[q + stride * (p + m)];
    const Complex<V> a2 = x[q + stride * (p + 2 * m)];
    const Complex<V> a3 = x[q + stride * (p + 3 * m)];
    const Complex<V> s02{a0.re + a2.re, a0.im + a2.im};
    const Complex<V> d02{a0.re - a2.re, a0.im - a2.im};
    const Complex<V> s13{a1.re + a3.re, a1.im + a3.im};
    const Complex<V> d13{a1.re - a3.re, a1.im - a3.im};
    // The quarter turn: -i · d13 forward, +i · d13 inverse.
    const Complex<V> turned = Inverse ? Complex<V>{-d13.im, d13.re} : Complex<V>{d13.im, -d13.re};
    const Complex<V> b1{d02.re + turned.re, d02.im + turned.im};
    const Complex<V> b2{s02.re - s13.re, s02.im - s13.im};
    const Complex<V> b3{d02.re - turned.re, d02.im - turned.im};
    Complex<V>* out = y + q + stride * (4 * p);
    out[0] = {s02.re + s13.re, s02.im + s13.im};
    out[stride] = Twiddled ? mul(b1, w[0]) : b1;
    out[2 * stride] = Twiddled ? mul(b2, w[1]) : b2;
    out[3 * stride] = Twiddled ? mul(b3, w[2]) : b3;
  }
}

template <bool Inverse, class V, class T>
void stage4(const detail::PlanView<T>& plan, const detail::Stage& s, std::size_t stride,
            const Complex<V>* __restrict x, Complex<V>* __restrict y) {
  const std::size_t m = s.span / 4;
  const Complex<T>* tw = plan.twiddles + s.twiddle_offset;
  column4<false, Inverse>(stride, m, 0, tw, x, y);
  for (std::size_t p = 1; p < m; ++p) column4<true, Inverse>(stride, m, p, tw + 3 * p, x, y);
}

// One column of an odd radix P: output r is a0 + Σ_j cos(2πjr/P)(a_j + a_{P-j})
// + sign · i · Σ_j sin(2πjr/P)(a_j - a_{P-j}) over j = 1 .. (P-1)/2.
template <std::size_t Fixed, bool Inverse, bool Twiddled, class V, class T>
inline void column_odd(std::size_t radix, std::size_t stride, std::size_t m, std::size_t p,
                       const Complex<T>* w, const Complex<T>* roots, Complex<V>* sums,
                       Complex<V>* diffs, const Complex<V>* __restrict x,
                       Complex<V>* __restrict y) {
  const std::size_t half = radix / 2;
  const T dir = Inverse ? T{1} : T{-1};
  for (std::size_t q = 0; q < stride; ++q) {
    const Complex<V> a0 = x[q + stride * p];
    Complex<V> dc = a0;
#pragma GCC unroll 8
    for (std::size_t j = 1; j <= half; ++j) {
      const Complex<V> a = x[q + stride * (p + j * m)];
      const Complex<V> b = x[q + stride * (p + (radix - j) * m)];
      sums[j] = {a.re + b.re, a.im + b.im};
      diffs[j] = {a.re - b.re, a.im - b.im};
      dc.re += sums[j].re;
      dc.im += sums[j].im;
    }
    Complex<V>* out = y + q + stride * (radix * p);
    out[0] = dc;
#pragma GCC unroll 8
    for (std::size_t r = 1; r <= half; ++r) {
      V cre = a0.re;
      V cim = a0.im;
      V sre{};
      V sim{};
#pragma GCC unroll 8
      for (std::size_t j = 1; j <= half; ++j) {
        const Complex<T> c = roots[(j * r) % radix];
        cre += c.re * sums[j].re;
        cim += c.re * sums[j].im;
        sre += c.im * diffs[j].re;
        sim += c.im * diffs[j].im;
      }
      // sign · i · (sre + i sim) = sign · (-sim + i sre)
      const Complex<V> first{cre - dir * sim, cim + dir * sre};
      const Complex<V> second{cre + dir * sim, cim - dir * sre};
      out[stride * r] = Twiddled ? mul(first, w[r - 1]) : first;
      out[stride * (radix - r)] = Twiddled ? mul(second, w[radix - r - 1]) : second;
    }
  }
}

// Fixed is P for the radices met often (their loops unroll), 0 for any other,
// whose sums and differences go to `scratch` (2 × (P / 2 + 1) points).
template <std::size_t Fixed, bool Inverse, class V, class T>
void stage_odd(const detail::PlanView<T>& plan, const detail::Stage& s, std::size_t stride,
               Complex<V>* scratch, const Complex<V>* __restrict x, Complex<V>* __restrict y) {
  const std::size_t radix = Fixed != 0 ? Fixed : s.radix;
  const std::size_t m = s.span / radix;
  const Complex<T>* tw = plan.twiddles + s.twiddle_offset;
  const Complex<T>* roots = plan.roots + s.root_offset;
  Complex<V> fixed_sums[Fixed / 2 + 1];
  Complex<V> fixed_diffs[Fixed / 2 + 1];
  Complex<V>* sums = fixed_sums;
  Complex<V>* diffs = fixed_diffs;
  if constexpr (Fixed == 0) {
    sums = scratch;
    diffs = scratch + radix / 2 + 1;
  }
  column_odd<Fixed, Inverse, false>(radix, stride, m, 0, tw, roots, sums, diffs, x, y);
  for (std::size_t p = 1; p < m; ++p) {
    column_odd<Fixed, Inverse, true>(radix, stride, m, p, tw + (radix - 1) * p, roots, sums, diffs,
                                     x, y);
  }
}

// The result lands in `data` or, for an odd number of stages, in `work`; it
// is copied to `data` when `copy_back` asks. Returns where it is.
template <bool Inverse, class V, class T>
Complex<V>* run_direction(const detail::PlanView<T>& plan, Complex<V>* data, Complex<V>* work,
                          Complex<V>* scratch, bool copy_back) {
  Complex<V>* x = data;
  Complex<V>* y = work;
  std::size_t stride = 1;
  for (std::size_t i = 0; i < plan.stage_count; ++i) {
    const detail::Stage& s = plan.stages[i];
    switch (s.radix) {
      case 2:
        stage2(plan, s, stride, x, y);
        break;
      case 4:
        stage4<Inverse>(plan, s, stride, x, y);
        break;
      case 3:
        stage_odd<3, Inverse>(plan, s, stride, scratch, x, y);
        break;
      case 5:
        stage_odd<5, Inverse>(plan, s, stride, scratch, x, y);
        break;
      case 7:
        stage_odd<7, Inverse>(plan, s, stride, scratch, x, y);
        break;
      default:
        stage_odd<0, Inverse>(plan, s, stride, scratch, x, y);
        break;
    }
    Complex<V>* const t = x;
    x = y;
    y = t;
    stride *= s.radix;
  }
  if (x != data && copy_back) {
    for (std::size_t i = 0; i < plan.n; ++i) data[i] = x[i];
    return data;
  }
  return x;
}

// The whole transform over `data`, `work` (n points) as the other buffer.
// Returns where the result is (see run_direction).
template <class V, class T>
Complex<V>* run(const detail::PlanView<T>& plan, Complex<V>* data, Complex<V>* work,
                Complex<V>* scratch, bool copy_back = true) {
  return plan.inverse ? run_direction<true>(plan, data, work, scratch, copy_back)
                      : run_direction<false>(plan, data, work, scratch, copy_back);
}

// The power spectra of two real frames packed in one transform's output `z`
// (n points; the first frame was the real part, the second the imaginary
// part): bins 0 .. n / 2 of the first to power[k].re, of the second to
// power[k].im. With A = (Z[k] + conj Z[n-k]) / 2 and B = (Z[k] - conj Z[n-k]) / 2i.
template <class V>
void packed_powers(const Complex<V>* z, std::size_t n, Complex<V>* power) {
  for (std::size_t k = 0; k <= n / 2; ++k) {
    const Complex<V> zk = z[k];
    const Complex<V> zm = z[k == 0 ? 0 : n - k];
    const V ar = 0.5 * (zk.re + zm.re);
    const V ai = 0.5 * (zk.im - zm.im);
    const V br = 0.5 * (zk.im + zm.im);
    const V bi = 0.5 * (zm.re - zk.re);
    power[k].re = ar * ar + ai * ai;
    power[k].im = br * br + bi * bi;
  }
}

// Eight frames into a RealPowerBatch's points: point i of frame f is
// frames[f][i] × window[i] (the product in single precision, then widened),
// for i < used; frame f goes to lane f / 2, the real part for even f and the
// imaginary part for odd f. Four points of all eight frames at a time: each
// frame's four products are widened to one vector of doubles and a 4 × 4
// transpose turns those into the four points' lanes.
inline void load_windowed(const float* const* frames, const float* window, std::size_t used,
                          Lanes<double>* z) {
  using F4 = float __attribute__((vector_size(16)));
  using UnalignedF4 = float __attribute__((vector_size(16), aligned(4), may_alias));
  using D4 = Vec<double>;
  std::size_t i = 0;
  for (; i + 4 <= used; i += 4) {
    const F4 w = *reinterpret_cast<const UnalignedF4*>(window + i);
    D4 d[8];
    for (std::size_t f = 0; f < 8; ++f) {
      const F4 a = *reinterpret_cast<const UnalignedF4*>(frames[f] + i);
      d[f] = __builtin_convertvector(a * w, D4);
    }
    for (std::size_t part = 0; part < 2; ++part) {
      // Frames part, part + 2, part + 4, part + 6 → lanes 0 .. 3 of points i .. i + 3.
      const D4 a = d[part];
      const D4 b = d[part + 2];
      const D4 c = d[part + 4];
      const D4 e = d[part + 6];
      const D4 ab_even = __builtin_shufflevector(a, b, 0, 4, 2, 6);
      const D4 ab_odd = __builtin_shufflevector(a, b, 1, 5, 3, 7);
      const D4 ce_even = __builtin_shufflevector(c, e, 0, 4, 2, 6);
      const D4 ce_odd = __builtin_shufflevector(c, e, 1, 5, 3, 7);
      const D4 p0 = __builtin_shufflevector(ab_even, ce_even, 0, 1, 4, 5);
      const D4 p1 = __builtin_shufflevector(ab_odd, ce_odd, 0, 1, 4, 5);
      const D4 p2 = __builtin_shufflevector(ab_even, ce_even, 2, 3, 6, 7);
      const D4 p3 = __builtin_shufflevector(ab_odd, ce_odd, 2, 3, 6, 7);
      if (part == 0) {
        z[i].re = p0;
        z[i + 1].re = p1;
        z[i + 2].re = p2;
        z[i + 3].re = p3;
      } else {
        z[i].im = p0;
        z[i + 1].im = p1;
        z[i + 2].im = p2;
        z[i + 3].im = p3;
      }
    }
  }
  for (; i < used; ++i) {
    for (std::size_t f = 0; f < 8; ++f) {
      const double v = static_cast<double>(frames[f][i] * window[i]);
      if (f % 2 == 0) {
        z[i].re[f / 2] = v;
      } else {
        z[i].im[f / 2] = v;
      }
    }
  }
}

// Each band's weighted sum of the powers, every frame's sum in bin order.
template <class V>
void band_energies(const Complex<V>* power, const Band* bands, std::size_t count, Complex<V>* out) {
  for (std::size_t m = 0; m < count; ++m) {
    const Band& band = bands[m];
    const Complex<V>* p = power + band.first;
    Complex<V> e{};
    for (std::size_t j = 0; j < band.size; ++j) {
      e.re += band.weights[j] * p[j].re;
      e.im += band.weights[j] * p[j].im;
    }
    out[m] = e;
  }
}

// Eight floats at any float's address, read and written as one vector.
using UnalignedFloats = float __attribute__((vector_size(32), aligned(4), may_alias));

inline Vec<float> load8(const float* p) { return *reinterpret_cast<const UnalignedFloats*>(p); }

inline void store8(float* p, Vec<float> v) { *reinterpret_cast<UnalignedFloats*>(p) = v; }

// rows[j][k] → cols[k][j] for an 8 × 8 block of floats.
inline void transpose8(const Vec<float> (&rows)[8], Vec<float> (&cols)[8]) {
  Vec<float> t[8];
  for (std::size_t j = 0; j < 8; j += 2) {
    t[j] = __builtin_shufflevector(rows[j], rows[j + 1], 0, 8, 1, 9, 4, 12, 5, 13);
    t[j + 1] = __builtin_shufflevector(rows[j], rows[j + 1], 2, 10, 3, 11, 6, 14, 7, 15);
  }
  Vec<float> u[8];
  for (std::size_t h = 0; h < 2; ++h) {  // rows 0-3, then rows 4-7
    const std::size_t a = 4 * h;
    u[a] = __builtin_shufflevector(t[a], t[a + 2], 0, 1, 8, 9, 4, 5, 12, 13);
    u[a + 1] = __builtin_shufflevector(t[a], t[a + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    u[a + 2] = __builtin_shufflevector(t[a + 1], t[a + 3], 0, 1, 8, 9, 4, 5, 12, 13);
    u[a + 3] = __builtin_shufflevector(t[a + 1], t[a + 3], 2, 3, 10, 11, 6, 7, 14, 15);
  }
  for (std::size_t k = 0; k < 4; ++k) {
    cols[k] = __builtin_shufflevector(u[k], u[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    cols[k + 4] = __builtin_shufflevector(u[k], u[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
}

// The resampler's batch load: sixteen blocks of `count` floats each into
// points 0 .. count - 1 of `z`, block 2j in lane j's real part and block
// 2j + 1 in its imaginary part. Eight points at a time by 8 × 8 transposes.
inline void load_blocks(const float* const* blocks, std::size_t count, Lanes<float>* z) {
  std::size_t n = 0;
  for (; n + 8 <= count; n += 8) {
    for (std::size_t part = 0; part < 2; ++part) {
      Vec<float> rows[8];
      for (std::size_t j = 0; j < 8; ++j) rows[j] = load8(blocks[2 * j + part] + n);
      Vec<float> cols[8];
      transpose8(rows, cols);
      for (std::size_t k = 0; k < 8; ++k) {
        if (part == 0) {
          z[n + k].re = cols[k];
        } else {
          z[n + k].im = cols[k];
        }
      }
    }
  }
  for (; n < count; ++n) {
    for (std::size_t j = 0; j < 8; ++j) {
      z[n].re[j] = blocks[2 * j][n];
      z[n].im[j] = blocks[2 * j + 1][n];
    }
  }
}

// The resampler's batch output: `time` (2 out points) holds sixteen blocks'
// inverse transforms laid out as load_blocks lays them. Block i's out frames
// are its first half plus the second half of block i − 1 (for block 0, plus
// `overlap`), written to sinks[i] for i < count; `overlap` becomes the second
// half of block count − 1. Eight frames at a time by 8 × 8 transposes.
inline void overlap_add_blocks(const Lanes<float>* time, std::size_t out, std::size_t count,
                               float* const* sinks, float* overlap) {
  std::size_t n = 0;
  for (; n + 8 <= out; n += 8) {
    Vec<float> heads[16];
    Vec<float> tails[16];
    for (std::size_t part = 0; part < 2; ++part) {
      Vec<float> head_rows[8];
      Vec<float> tail_rows[8];
      for (std::size_t k = 0; k < 8; ++k) {
        head_rows[k] = part == 0 ? time[n + k].re : time[n + k].im;
        tail_rows[k] = part == 0 ? time[out + n + k].re : time[out + n + k].im;
      }
      Vec<float> head_cols[8];
      Vec<float> tail_cols[8];
      transpose8(head_rows, head_cols);
      transpose8(tail_rows, tail_cols);
      for (std::size_t j = 0; j < 8; ++j) {
        heads[2 * j + part] = head_cols[j];
        tails[2 * j + part] = tail_cols[j];
      }
    }
    Vec<float> carried = load8(overlap + n);
    for (std::size_t i = 0; i < count; ++i) {
      store8(sinks[i] + n, heads[i] + carried);
      carried = tails[i];
    }
    store8(overlap + n, carried);
  }
  for (; n < out; ++n) {
    float carried = overlap[n];
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t lane = i / 2;
      const bool real = i % 2 == 0;
      sinks[i][n] = (real ? time[n].re[lane] : time[n].im[lane]) + carried;
      carried = real ? time[out + n].re[lane] : time[out + n].im[lane];
    }
    overlap[n] = carried;
  }
}

// The resampler's filter step. `spectrum` (n_in points) is the forward
// transform of two real blocks (the first as the real part, the second as the
// imaginary part); each block's spectrum is separated by the transform's
// symmetry, multiplied by `filter` over its first `keep` bins, and the two are
// joined again in `time` (n_out points, all written) as the spectrum whose
// inverse has the first block's output in its real part and the second's in
// its imaginary part. The output spectra are those of real signals: the first
// bin and the top one are taken as real, and the upper half mirrors the lower.
template <class V, class T>
void filter_packed(const Complex<V>* spectrum, std::size_t n_in, const Complex<T>* filter,
                   std::size_t keep, Complex<V>* time, std::size_t n_out) {
  const T half = T{0.5};
  for (std::size_t k = keep; k + keep <= n_out; ++k) time[k] = Complex<V>{};
  for (std::size_t k = 0; k < keep; ++k) {
    const Complex<V> z = spectrum[k];
    const Complex<V> zm = spectrum[k == 0 ? 0 : n_in - k];
    // A = (Z[k] + conj Z[N-k]) / 2, B = (Z[k] - conj Z[N-k]) / 2i, each times the filter.
    const Complex<V> ha = mul(Complex<V>{half * (z.re + zm.re), half * (z.im - zm.im)}, filter[k]);
    const Complex<V> hb = mul(Complex<V>{half * (z.im + zm.im), half * (zm.re - z.re)}, filter[k]);
    const bool real_bin = k == 0 || 2 * k == n_out;
    const V a_im = real_bin ? V{} : ha.im;
    const V b_im = real_bin ? V{} : hb.im;
    time[k] = {ha.re - b_im, a_im + hb.re};
    if (!real_bin) time[n_out - k] = {ha.re + b_im, hb.re - a_im};
  }
}

}  // namespace
}  // namespace speaker_verification::fft::passes
