// Built with -ffp-contract=off (see CMakeLists.txt), like fft_avx2.cpp: the
// portable and AVX2 batches and the single run must round identically.
#include "speaker_verification/fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "speaker_verification/detail/fft_passes.h"

namespace speaker_verification::fft {

Isa best_isa() {
  static const Isa isa = __builtin_cpu_supports("avx2") ? Isa::avx2 : Isa::portable;
  return isa;
}

// Splits n into radices, fours first, then twos, then odd factors. For n = 120 the stages are 4,
// 2, 3, 5 with spans 120, 30, 15, 5. n must be at least 1: zero divides by 4 for ever.
template <class T>
Plan<T>::Plan(std::size_t n, bool inverse) : n_(n), inverse_(inverse), work_(n) {
  const double sign = inverse ? 1.0 : -1.0;
  auto root = [&](std::size_t k, std::size_t length) {
    const double phase =
        sign * 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(length);
    return Complex<T>{static_cast<T>(std::cos(phase)), static_cast<T>(std::sin(phase))};
  };
  std::size_t rest = n;
  auto add_stage = [&](std::size_t radix) {
    detail::Stage s{.radix = radix, .span = rest, .twiddle_offset = twiddles_.size()};
    const std::size_t m = rest / radix;
    for (std::size_t p = 0; p < m; ++p) {
      // r = 0 is left out because its factor is 1. A radix-4 stage of span 120 thus stores 30 × 3
      // = 90 twiddles, grouped by p.
      for (std::size_t r = 1; r < radix; ++r) twiddles_.push_back(root(p * r, rest));
    }
    if (radix != 2 && radix != 4) {
      s.root_offset = roots_.size();
      for (std::size_t k = 0; k < radix; ++k) {
        // Built without `sign`, unlike the twiddles, so the roots are the same for both
        // directions; the view passes `inverse` along with them.
        const double phase =
            2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(radix);
        roots_.push_back({static_cast<T>(std::cos(phase)), static_cast<T>(std::sin(phase))});
      }
      largest_odd_ = std::max(largest_odd_, radix);
    }
    stages_.push_back(s);
    rest = m;
  };
  while (rest % 4 == 0) add_stage(4);
  while (rest % 2 == 0) add_stage(2);
  // Composite values of f never divide: by the time f is 9, every 3 has been taken out.
  for (std::size_t f = 3; rest > 1; f += 2) {
    while (rest % f == 0) add_stage(f);
  }
  // A largest odd radix of 5 gives 2 × (2 + 1) = 6 points; with no odd stage it is 2.
  scratch_.resize(2 * (largest_odd_ / 2 + 1));
}

template <class T>
detail::PlanView<T> Plan<T>::view() const {
  return {.n = n_,
          .inverse = inverse_,
          .stages = stages_.data(),
          .stage_count = stages_.size(),
          .twiddles = twiddles_.data(),
          .roots = roots_.data()};
}

template <class T>
void Plan<T>::run(std::span<Complex<T>> data) {
  passes::run(view(), data.data(), work_.data(), scratch_.data());
}

template <class T>
Lanes<T>* Plan<T>::lanes(std::span<Lanes<T>> data, Isa isa, bool copy_back) {
  // Sized on first use, so a plan that only makes single runs never holds the wider batch buffers.
  if (lane_work_.size() != n_) {
    lane_work_.resize(n_);
    lane_scratch_.resize(scratch_.size());
  }
  // Asking for AVX2 on a processor without it falls through to the portable passes instead of
  // executing unsupported instructions.
  if (isa == Isa::avx2 && best_isa() == Isa::avx2) {
    return detail::run_lanes_avx2(view(), data.data(), lane_work_.data(), lane_scratch_.data(),
                                  copy_back);
  }
  return passes::run(view(), data.data(), lane_work_.data(), lane_scratch_.data(), copy_back);
}

template <class T>
void Plan<T>::run_lanes(std::span<Lanes<T>> data, Isa isa) {
  lanes(data, isa, true);
}

template <class T>
std::span<const Lanes<T>> Plan<T>::run_lanes_anywhere(std::span<Lanes<T>> data, Isa isa) {
  return {lanes(data, isa, false), n_};
}

// The template bodies live in this unit, and the header declares these two instantiations extern,
// so other element types would not link.
template class Plan<float>;
template class Plan<double>;

}  // namespace speaker_verification::fft
