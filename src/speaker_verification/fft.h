// A mixed-radix complex FFT for the feature and resampling paths: any length,
// factored into radix-4, radix-2 and odd-prime stages, run as a self-sorting
// (Stockham) transform so there is no bit-reversal pass. Every twiddle factor is
// computed once, in double precision, when the plan is made; a transform then
// allocates nothing. Unscaled in both directions: forward uses e^(-2πi kn/N),
// inverse e^(+2πi kn/N).
// Header-only so each user instantiates it with its own floating-point flags.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace speaker_verification::fft {

template <class T>
struct Complex {
  T re = 0;
  T im = 0;
};

template <class T>
class Plan {
 public:
  // A plan for transforms of `n` points (n >= 1) in the direction given.
  Plan(std::size_t n, bool inverse) : n_(n), sign_(inverse ? 1.0 : -1.0), work_(n) {
    std::size_t rest = n;
    auto add_stage = [&](std::size_t radix) {
      Stage s{.radix = radix, .span = rest, .twiddle_offset = twiddles_.size()};
      const std::size_t m = rest / radix;
      for (std::size_t p = 0; p < m; ++p) {
        for (std::size_t r = 1; r < radix; ++r) twiddles_.push_back(root(p * r, rest));
      }
      if (radix != 2 && radix != 4) {
        s.root_offset = roots_.size();
        for (std::size_t k = 0; k < radix; ++k) {
          const double phase =
              2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(radix);
          roots_.push_back({static_cast<T>(std::cos(phase)), static_cast<T>(std::sin(phase))});
        }
      }
      stages_.push_back(s);
      rest = m;
    };
    while (rest % 4 == 0) add_stage(4);
    while (rest % 2 == 0) add_stage(2);
    for (std::size_t f = 3; rest > 1; f += 2) {
      while (rest % f == 0) add_stage(f);
    }
  }

  std::size_t size() const { return n_; }

  // In place over `data` (size() values). Not reentrant: one plan per thread.
  void run(std::span<Complex<T>> data) {
    Complex<T>* x = data.data();
    Complex<T>* y = work_.data();
    std::size_t stride = 1;
    for (const Stage& s : stages_) {
      switch (s.radix) {
        case 2:
          stage2(s, stride, x, y);
          break;
        case 4:
          stage4(s, stride, x, y);
          break;
        case 3:
          sign_ < 0 ? stage_odd<3, false>(s, stride, x, y) : stage_odd<3, true>(s, stride, x, y);
          break;
        case 5:
          sign_ < 0 ? stage_odd<5, false>(s, stride, x, y) : stage_odd<5, true>(s, stride, x, y);
          break;
        case 7:
          sign_ < 0 ? stage_odd<7, false>(s, stride, x, y) : stage_odd<7, true>(s, stride, x, y);
          break;
        default:
          sign_ < 0 ? stage_odd<0, false>(s, stride, x, y) : stage_odd<0, true>(s, stride, x, y);
          break;
      }
      std::swap(x, y);
      stride *= s.radix;
    }
    if (x != data.data()) std::copy(x, x + n_, data.data());
  }

 private:
  struct Stage {
    std::size_t radix = 0;
    std::size_t span = 0;  // the length of the sub-transforms this stage splits
    std::size_t twiddle_offset = 0;
    std::size_t root_offset = 0;  // odd radices: cos and sin of 2πk/radix
  };

  Complex<T> root(std::size_t k, std::size_t n) const {
    const double phase =
        sign_ * 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
    return {static_cast<T>(std::cos(phase)), static_cast<T>(std::sin(phase))};
  }

  static Complex<T> mul(Complex<T> a, Complex<T> w) {
    return {a.re * w.re - a.im * w.im, a.re * w.im + a.im * w.re};
  }

  // The first column of every stage has twiddles of exactly 1 (in the last
  // stages that is most of the work): it is done without the multiplications.
  void stage2(const Stage& s, std::size_t stride, const Complex<T>* __restrict x,
              Complex<T>* __restrict y) const {
    const std::size_t m = s.span / 2;
    const Complex<T>* tw = twiddles_.data() + s.twiddle_offset;
    column2<false>(stride, m, 0, {}, x, y);
    for (std::size_t p = 1; p < m; ++p) column2<true>(stride, m, p, tw[p], x, y);
  }

  template <bool Twiddled>
  static void column2(std::size_t stride, std::size_t m, std::size_t p, Complex<T> w,
                      const Complex<T>* __restrict x, Complex<T>* __restrict y) {
    for (std::size_t q = 0; q < stride; ++q) {
      const Complex<T> a = x[q + stride * p];
      const Complex<T> b = x[q + stride * (p + m)];
      y[q + stride * (2 * p)] = {a.re + b.re, a.im + b.im};
      const Complex<T> d{a.re - b.re, a.im - b.im};
      y[q + stride * (2 * p + 1)] = Twiddled ? mul(d, w) : d;
    }
  }

  void stage4(const Stage& s, std::size_t stride, const Complex<T>* __restrict x,
              Complex<T>* __restrict y) const {
    const std::size_t m = s.span / 4;
    const Complex<T>* tw = twiddles_.data() + s.twiddle_offset;
    if (sign_ < 0) {
      column4<false, false>(stride, m, 0, tw, x, y);
      for (std::size_t p = 1; p < m; ++p) column4<true, false>(stride, m, p, tw + 3 * p, x, y);
    } else {
      column4<false, true>(stride, m, 0, tw, x, y);
      for (std::size_t p = 1; p < m; ++p) column4<true, true>(stride, m, p, tw + 3 * p, x, y);
    }
  }

  template <bool Twiddled, bool Inverse>
  static void column4(std::size_t stride, std::size_t m, std::size_t p, const Complex<T>* w,
                      const Complex<T>* __restrict x, Complex<T>* __restrict y) {
    for (std::size_t q = 0; q < stride; ++q) {
      const Complex<T> a0 = x[q + stride * p];
      const Complex<T> a1 = x[q + stride * (p + m)];
      const Complex<T> a2 = x[q + stride * (p + 2 * m)];
      const Complex<T> a3 = x[q + stride * (p + 3 * m)];
      const Complex<T> s02{a0.re + a2.re, a0.im + a2.im};
      const Complex<T> d02{a0.re - a2.re, a0.im - a2.im};
      const Complex<T> s13{a1.re + a3.re, a1.im + a3.im};
      const Complex<T> d13{a1.re - a3.re, a1.im - a3.im};
      // The quarter turn: -i · d13 forward, +i · d13 inverse.
      const Complex<T> turned = Inverse ? Complex<T>{-d13.im, d13.re} : Complex<T>{d13.im, -d13.re};
      const Complex<T> b1{d02.re + turned.re, d02.im + turned.im};
      const Complex<T> b2{s02.re - s13.re, s02.im - s13.im};
      const Complex<T> b3{d02.re - turned.re, d02.im - turned.im};
      Complex<T>* out = y + q + stride * (4 * p);
      out[0] = {s02.re + s13.re, s02.im + s13.im};
      out[stride] = Twiddled ? mul(b1, w[0]) : b1;
      out[2 * stride] = Twiddled ? mul(b2, w[1]) : b2;
      out[3 * stride] = Twiddled ? mul(b3, w[2]) : b3;
    }
  }

  // An odd radix P: output r is a0 + Σ_j cos(2πjr/P)(a_j + a_{P-j})
  // + sign · i · Σ_j sin(2πjr/P)(a_j - a_{P-j}) over j = 1 .. (P-1)/2.
  // Fixed is P for the radices met often (their loops unroll), 0 for any other.
  template <std::size_t Fixed, bool Inverse>
  void stage_odd(const Stage& s, std::size_t stride, const Complex<T>* __restrict x,
                 Complex<T>* __restrict y) {
    const std::size_t radix = Fixed != 0 ? Fixed : s.radix;
    const std::size_t half = radix / 2;
    const std::size_t m = s.span / radix;
    const Complex<T>* tw = twiddles_.data() + s.twiddle_offset;
    const Complex<T>* roots = roots_.data() + s.root_offset;
    constexpr T dir = Inverse ? T{1} : T{-1};
    std::array<Complex<T>, Fixed / 2 + 1> fixed_sums;
    std::array<Complex<T>, Fixed / 2 + 1> fixed_diffs;
    Complex<T>* sums = fixed_sums.data();
    Complex<T>* diffs = fixed_diffs.data();
    if constexpr (Fixed == 0) {
      sums_.resize(half + 1);
      diffs_.resize(half + 1);
      sums = sums_.data();
      diffs = diffs_.data();
    }
    // The first column's twiddles are exactly 1 (see stage2).
    auto column = [&](std::size_t p, auto twiddled) {
      const Complex<T>* w = tw + (radix - 1) * p;
      auto turn = [&](Complex<T> v, Complex<T> t) {
        if constexpr (decltype(twiddled)::value) return mul(v, t);
        return v;
      };
      for (std::size_t q = 0; q < stride; ++q) {
        const Complex<T> a0 = x[q + stride * p];
        Complex<T> dc = a0;
        for (std::size_t j = 1; j <= half; ++j) {
          const Complex<T> a = x[q + stride * (p + j * m)];
          const Complex<T> b = x[q + stride * (p + (radix - j) * m)];
          sums[j] = {a.re + b.re, a.im + b.im};
          diffs[j] = {a.re - b.re, a.im - b.im};
          dc.re += sums[j].re;
          dc.im += sums[j].im;
        }
        Complex<T>* out = y + q + stride * (radix * p);
        out[0] = dc;
        for (std::size_t r = 1; r <= half; ++r) {
          T cre = a0.re;
          T cim = a0.im;
          T sre = 0;
          T sim = 0;
          for (std::size_t j = 1; j <= half; ++j) {
            const Complex<T> c = roots[(j * r) % radix];
            cre += c.re * sums[j].re;
            cim += c.re * sums[j].im;
            sre += c.im * diffs[j].re;
            sim += c.im * diffs[j].im;
          }
          // sign · i · (sre + i sim) = sign · (-sim + i sre)
          out[stride * r] = turn({cre - dir * sim, cim + dir * sre}, w[r - 1]);
          out[stride * (radix - r)] = turn({cre + dir * sim, cim - dir * sre}, w[radix - r - 1]);
        }
      }
    };
    column(0, std::false_type{});
    for (std::size_t p = 1; p < m; ++p) column(p, std::true_type{});
  }

  std::size_t n_;
  double sign_;
  std::vector<Stage> stages_;
  std::vector<Complex<T>> twiddles_;
  std::vector<Complex<T>> roots_;
  std::vector<Complex<T>> work_;
  std::vector<Complex<T>> sums_;
  std::vector<Complex<T>> diffs_;
};

}  // namespace speaker_verification::fft
