#include "speaker_verification/resampler.h"

#include <fmt/format.h>
#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <numeric>

namespace speaker_verification::resampling {
namespace {

struct FftrFree {
  void operator()(kiss_fftr_state* s) const { kiss_fftr_free(s); }
};
using Fftr = std::unique_ptr<kiss_fftr_state, FftrFree>;

// Blackman-Harris window, squared, over `n` points.
std::vector<double> window(std::size_t n) {
  std::vector<double> w(n, 1.0);
  if (n < 2) return w;
  const double denom = static_cast<double>(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double x = 2.0 * std::numbers::pi * static_cast<double>(i) / denom;
    const double bh =
        0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
    w[i] = bh * bh;
  }
  return w;
}

double sinc(double x) {
  if (x == 0.0) return 1.0;
  return std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
}

class Resampler {
 public:
  static Result<Resampler> create(BlockSizes sizes) {
    Resampler r;
    r.in_ = sizes.in;
    r.out_ = sizes.out;
    r.forward_.reset(kiss_fftr_alloc(static_cast<int>(2 * r.in_), 0, nullptr, nullptr));
    r.inverse_.reset(kiss_fftr_alloc(static_cast<int>(2 * r.out_), 1, nullptr, nullptr));
    if (!r.forward_ || !r.inverse_) return error("cannot set up the transforms");
    // The low-pass: a windowed sinc of `in` taps, unit gain at DC, scaled by
    // 1 / (2 in) so that the unscaled inverse transform keeps the amplitude.
    const double base = std::pow(0.4, 16.0 / static_cast<double>(r.in_));
    const double cutoff = r.in_ > r.out_ ? base * r.out_ / r.in_ : base;
    const std::vector<double> w = window(r.in_);
    std::vector<double> taps(r.in_);
    double sum = 0;
    for (std::size_t n = 0; n < r.in_; ++n) {
      const double x = static_cast<double>(n) - static_cast<double>(r.in_ / 2);
      taps[n] = w[n] * sinc(x * cutoff);
      sum += taps[n];
    }
    std::vector<float> filter_t(2 * r.in_, 0.0f);
    for (std::size_t n = 0; n < r.in_; ++n) {
      filter_t[n] = static_cast<float>(taps[n] / sum / (2.0 * r.in_));
    }
    r.filter_.resize(r.in_ + 1);
    kiss_fftr(r.forward_.get(), filter_t.data(), r.filter_.data());
    r.time_in_.assign(2 * r.in_, 0.0f);
    r.spec_in_.resize(r.in_ + 1);
    r.spec_out_.resize(r.out_ + 1);
    r.time_out_.resize(2 * r.out_);
    r.overlap_.assign(r.out_, 0.0f);
    return r;
  }

  // One block of `in` frames (shorter ones are zero-padded) → `out` frames.
  void block(std::span<const float> input, std::vector<float>& sink) {
    std::fill(time_in_.begin(), time_in_.end(), 0.0f);
    std::copy(input.begin(), input.end(), time_in_.begin());
    kiss_fftr(forward_.get(), time_in_.data(), spec_in_.data());
    for (std::size_t k = 0; k < spec_in_.size(); ++k) {
      const kiss_fft_cpx a = spec_in_[k];
      const kiss_fft_cpx b = filter_[k];
      spec_in_[k] = {a.r * b.r - a.i * b.i, a.r * b.i + a.i * b.r};
    }
    const std::size_t keep = in_ < out_ ? in_ + 1 : out_;
    std::fill(spec_out_.begin(), spec_out_.end(), kiss_fft_cpx{0.0f, 0.0f});
    std::copy_n(spec_in_.begin(), keep, spec_out_.begin());
    kiss_fftri(inverse_.get(), spec_out_.data(), time_out_.data());
    for (std::size_t n = 0; n < out_; ++n) {
      sink.push_back(time_out_[n] + overlap_[n]);
      overlap_[n] = time_out_[out_ + n];
    }
  }

  std::uint32_t in() const { return in_; }

 private:
  std::uint32_t in_ = 0;
  std::uint32_t out_ = 0;
  Fftr forward_;
  Fftr inverse_;
  std::vector<kiss_fft_cpx> filter_;
  std::vector<float> time_in_;
  std::vector<kiss_fft_cpx> spec_in_;
  std::vector<kiss_fft_cpx> spec_out_;
  std::vector<float> time_out_;
  std::vector<float> overlap_;
};

}  // namespace

Result<BlockSizes> block_sizes(std::uint32_t rate) {
  if (rate == 0) return error("input rate 0 Hz");
  // Beyond this a block's transforms would need gigabytes.
  if (rate > max_input_rate)
    return error(fmt::format("input rate {} Hz is above {} Hz", rate, max_input_rate));
  const std::uint32_t g = std::gcd(rate, target_rate);
  return BlockSizes{.in = rate / g, .out = target_rate / g};
}

Result<std::vector<float>> to_16k(std::span<const float> samples, std::uint32_t rate) {
  BV_ASSIGN_OR_RETURN(BlockSizes sizes, block_sizes(rate));
  BV_ASSIGN_OR_RETURN(Resampler resampler, Resampler::create(sizes));
  std::vector<float> out;
  const std::size_t blocks = (samples.size() + sizes.in - 1) / sizes.in;
  out.reserve(blocks * sizes.out);
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::size_t start = b * sizes.in;
    const std::size_t len = std::min<std::size_t>(sizes.in, samples.size() - start);
    resampler.block(samples.subspan(start, len), out);
  }
  return out;
}

}  // namespace speaker_verification::resampling
