#include "speaker_verification/resampler.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <numeric>
#include <utility>

#include "speaker_verification/detail/fft_passes.h"
#include "speaker_verification/fft.h"

namespace speaker_verification::resampling {
namespace {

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

using Cpx = fft::Complex<float>;

// Two blocks go through each pair of transforms: the first in the real part,
// the second in the imaginary part. Their spectra are separated by the
// transform's symmetry, filtered, and joined again (each output real) for the
// inverse, whose real and imaginary parts are then the two blocks' outputs.
class Resampler {
 public:
  explicit Resampler(BlockSizes sizes)
      : in_(sizes.in),
        out_(sizes.out),
        forward_(2 * std::size_t{sizes.in}, false),
        inverse_(2 * std::size_t{sizes.out}, true),
        spectrum_(2 * std::size_t{sizes.in}),
        time_(2 * std::size_t{sizes.out}),
        overlap_(sizes.out, 0.0f) {
    // The low-pass: a windowed sinc of `in` taps, unit gain at DC, scaled by
    // 1 / (2 in) so that the unscaled inverse transform keeps the amplitude.
    const double base = std::pow(0.4, 16.0 / static_cast<double>(in_));
    const double cutoff = in_ > out_ ? base * out_ / in_ : base;
    const std::vector<double> w = window(in_);
    std::vector<double> taps(in_);
    double sum = 0;
    for (std::size_t n = 0; n < in_; ++n) {
      const double x = static_cast<double>(n) - static_cast<double>(in_ / 2);
      taps[n] = w[n] * sinc(x * cutoff);
      sum += taps[n];
    }
    std::fill(spectrum_.begin(), spectrum_.end(), Cpx{});
    for (std::size_t n = 0; n < in_; ++n) {
      spectrum_[n].re = static_cast<float>(taps[n] / sum / (2.0 * in_));
    }
    forward_.run(spectrum_);
    // Bins kept: all of a shorter output spectrum except its top bin; all of a
    // longer one's first in + 1 bins.
    keep_ = in_ < out_ ? in_ + 1 : out_;
    filter_.assign(spectrum_.begin(), spectrum_.begin() + static_cast<std::ptrdiff_t>(keep_));
    if (2 * std::size_t{out_} * in_ <= direct_limit) {
      // The block's whole map as a matrix of 2 out rows (this block's output,
      // then the tail it leaves) by `in` columns: the transforms' answer to
      // each unit impulse.
      matrix_.resize(2 * std::size_t{out_} * in_);
      std::vector<float> impulse(in_, 0.0f);
      for (std::size_t n = 0; n < in_; ++n) {
        impulse[n] = 1.0f;
        transform(impulse, {});
        for (std::size_t r = 0; r < 2 * std::size_t{out_}; ++r) matrix_[r * in_ + n] = time_[r].re;
        impulse[n] = 0.0f;
      }
    }
  }

  bool serves(BlockSizes sizes) const { return sizes.in == in_ && sizes.out == out_; }

  // Ready for a new signal: no tail carried over from the last one.
  void restart() { std::fill(overlap_.begin(), overlap_.end(), 0.0f); }

  // Small blocks (48 kHz gives 3 → 1) cost far less as 2 out × in
  // multiply-adds than as transforms, whose fixed work would dominate.
  static constexpr std::size_t direct_limit = 64;

  bool direct() const { return !matrix_.empty(); }

  // One block (at most `in` frames, a shorter one zero-padded) → `out` frames
  // at `sink`, through the matrix.
  void direct_block(std::span<const float> a, float* sink) {
    const std::size_t rows = out_;
    for (std::size_t r = 0; r < rows; ++r) {
      const float* row = matrix_.data() + r * in_;
      const float* tail = matrix_.data() + (rows + r) * in_;
      float value = 0.0f;
      float next = 0.0f;
      for (std::size_t n = 0; n < a.size(); ++n) {
        value += row[n] * a[n];
        next += tail[n] * a[n];
      }
      sink[r] = value + overlap_[r];
      overlap_[r] = next;
    }
  }

  // `count` whole blocks from `samples` (count × in frames) → count × out
  // frames at `sink`, through the matrix, for block sizes fixed at compile
  // time: direct_block()'s sums, arranged so that no block waits on the one
  // before (block b's output adds the tail of block b − 1, computed afresh
  // from that block's samples) and the compiler can run several at once.
  template <std::size_t In, std::size_t Out>
  void direct_whole(const float* samples, std::size_t count, float* sink) {
    const float* m = matrix_.data();
    auto row_sum = [&](std::size_t row, const float* a) {
      float sum = 0.0f;
      for (std::size_t n = 0; n < In; ++n) sum += m[row * In + n] * a[n];
      return sum;
    };
    if (count == 0) return;
    for (std::size_t r = 0; r < Out; ++r) sink[r] = row_sum(r, samples) + overlap_[r];
    for (std::size_t b = 1; b < count; ++b) {
      for (std::size_t r = 0; r < Out; ++r) {
        sink[b * Out + r] = row_sum(r, samples + b * In) + row_sum(Out + r, samples + (b - 1) * In);
      }
    }
    for (std::size_t r = 0; r < Out; ++r)
      overlap_[r] = row_sum(Out + r, samples + (count - 1) * In);
  }

  // direct_whole() for the block sizes of the common rates that take the
  // matrix; false for others (the caller goes block by block).
  bool direct_whole_blocks(const float* samples, std::size_t count, float* sink) {
    const auto sizes = std::pair{in_, out_};
    if (sizes == std::pair{3u, 1u}) {
      direct_whole<3, 1>(samples, count, sink);  // 48 kHz
    } else if (sizes == std::pair{2u, 1u}) {
      direct_whole<2, 1>(samples, count, sink);  // 32 kHz
    } else if (sizes == std::pair{6u, 1u}) {
      direct_whole<6, 1>(samples, count, sink);  // 96 kHz
    } else if (sizes == std::pair{3u, 2u}) {
      direct_whole<3, 2>(samples, count, sink);  // 24 kHz
    } else if (sizes == std::pair{1u, 2u}) {
      direct_whole<1, 2>(samples, count, sink);  // 8 kHz
    } else {
      return false;
    }
    return true;
  }

  // Blocks `a` and `b` (each at most `in` frames, shorter ones zero-padded; `b`
  // may be empty) → `out` frames each, written to `sink_a` and `sink_b`.
  void blocks(std::span<const float> a, std::span<const float> b, float* sink_a, float* sink_b) {
    transform(a, b);
    for (std::size_t n = 0; n < out_; ++n) {
      sink_a[n] = time_[n].re + overlap_[n];
      overlap_[n] = time_[out_ + n].re;
    }
    if (sink_b == nullptr) return;
    for (std::size_t n = 0; n < out_; ++n) {
      sink_b[n] = time_[n].im + overlap_[n];
      overlap_[n] = time_[out_ + n].im;
    }
  }

  // Blocks per batch: two in each lane's transform.
  static constexpr std::size_t batch_blocks = 2 * fft::lane_count<float>;

  // Batches pay off while a block's transforms stay small; longer blocks (odd
  // rates) run pair by pair, with the same results.
  bool batched() const { return 2 * std::size_t{in_} <= batch_limit; }
  static constexpr std::size_t batch_limit = 16384;

  // Up to batch_blocks blocks (`block(i)` gives block i of them, each at most
  // `in` frames, possibly empty) through one batch of transforms; block i's
  // `out` frames go to `sink(i)`, overlap-added in block order. The frames are
  // those that blocks() gives pair by pair.
  template <class Block, class Sink>
  void batch(std::size_t count, Block block, Sink sink) {
    const std::size_t n_in = 2 * std::size_t{in_};
    const std::size_t n_out = 2 * std::size_t{out_};
    if (lane_spectrum_.size() != n_in) {
      lane_spectrum_.resize(n_in);
      lane_time_.resize(n_out);
    }
    // Blocks shorter than `in` (only the signal's last can be) and the lanes
    // of a part batch are read zero-padded from here.
    std::array<const float*, batch_blocks> sources{};
    for (std::size_t i = 0; i < batch_blocks; ++i) {
      const std::span<const float> frames = i < count ? block(i) : std::span<const float>{};
      if (frames.size() == in_) {
        sources[i] = frames.data();
        continue;
      }
      if (staging_.empty()) staging_.resize(batch_blocks * std::size_t{in_});
      float* padded = staging_.data() + i * in_;
      std::copy(frames.begin(), frames.end(), padded);
      std::fill(padded + frames.size(), padded + in_, 0.0f);
      sources[i] = padded;
    }
    const fft::Isa isa = fft::best_isa();
    if (isa == fft::Isa::avx2) {
      fft::detail::load_blocks_avx2(sources.data(), in_, lane_spectrum_.data());
    } else {
      fft::passes::load_blocks(sources.data(), in_, lane_spectrum_.data());
    }
    std::fill(lane_spectrum_.begin() + std::ptrdiff_t{in_}, lane_spectrum_.end(),
              fft::Lanes<float>{});
    const fft::Lanes<float>* spectrum = forward_.run_lanes_anywhere(lane_spectrum_, isa).data();
    if (isa == fft::Isa::avx2) {
      fft::detail::filter_packed_avx2(spectrum, n_in, filter_.data(), keep_, lane_time_.data(),
                                      n_out);
    } else {
      fft::passes::filter_packed(spectrum, n_in, filter_.data(), keep_, lane_time_.data(), n_out);
    }
    const fft::Lanes<float>* time = inverse_.run_lanes_anywhere(lane_time_, isa).data();
    std::array<float*, batch_blocks> sinks{};
    for (std::size_t i = 0; i < count; ++i) sinks[i] = sink(i);
    if (isa == fft::Isa::avx2) {
      fft::detail::overlap_add_blocks_avx2(time, out_, count, sinks.data(), overlap_.data());
    } else {
      fft::passes::overlap_add_blocks(time, out_, count, sinks.data(), overlap_.data());
    }
  }

 private:
  // Blocks `a` and `b` through the transforms: their 2 out frames before the
  // overlap-add in the real and imaginary parts of time_.
  void transform(std::span<const float> a, std::span<const float> b) {
    std::fill(spectrum_.begin(), spectrum_.end(), Cpx{});
    for (std::size_t n = 0; n < a.size(); ++n) spectrum_[n].re = a[n];
    for (std::size_t n = 0; n < b.size(); ++n) spectrum_[n].im = b[n];
    forward_.run(spectrum_);
    fft::passes::filter_packed(spectrum_.data(), spectrum_.size(), filter_.data(), keep_,
                               time_.data(), time_.size());
    inverse_.run(time_);
  }

  std::uint32_t in_ = 0;
  std::uint32_t out_ = 0;
  std::size_t keep_ = 0;
  fft::Plan<float> forward_;
  fft::Plan<float> inverse_;
  std::vector<Cpx> filter_;
  std::vector<Cpx> spectrum_;
  std::vector<Cpx> time_;
  std::vector<float> overlap_;
  std::vector<float> matrix_;                     // small blocks only, row-major
  std::vector<fft::Lanes<float>> lane_spectrum_;  // batches only
  std::vector<fft::Lanes<float>> lane_time_;
  std::vector<float> staging_;  // batches with short or missing blocks only
};

// A resampler for `sizes`, restarted. The last one a thread used is kept for
// its next call when its blocks are small enough to batch (the common rates):
// its filter and transform tables then need not be made again. Rates with
// long blocks get a resampler of their own each time, not held afterwards.
Resampler& resampler_for(BlockSizes sizes, std::unique_ptr<Resampler>& own) {
  thread_local std::unique_ptr<Resampler> kept;
  if (kept && kept->serves(sizes)) {
    kept->restart();
    return *kept;
  }
  own = std::make_unique<Resampler>(sizes);
  if (own->batched()) {
    kept = std::move(own);
    return *kept;
  }
  return *own;
}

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
  std::unique_ptr<Resampler> own;
  Resampler& resampler = resampler_for(sizes, own);
  const std::size_t blocks = (samples.size() + sizes.in - 1) / sizes.in;
  std::vector<float> out(blocks * sizes.out);
  auto block = [&](std::size_t b) {
    if (b >= blocks) return std::span<const float>{};
    const std::size_t start = b * sizes.in;
    return samples.subspan(start, std::min<std::size_t>(sizes.in, samples.size() - start));
  };
  if (resampler.direct()) {
    std::size_t b = 0;
    const std::size_t whole = samples.size() / sizes.in;
    if (resampler.direct_whole_blocks(samples.data(), whole, out.data())) b = whole;
    for (; b < blocks; ++b) resampler.direct_block(block(b), out.data() + b * sizes.out);
    return out;
  }
  if (resampler.batched()) {
    for (std::size_t b = 0; b < blocks; b += Resampler::batch_blocks) {
      const std::size_t count = std::min(Resampler::batch_blocks, blocks - b);
      resampler.batch(
          count, [&](std::size_t i) { return block(b + i); },
          [&](std::size_t i) { return out.data() + (b + i) * sizes.out; });
    }
    return out;
  }
  for (std::size_t b = 0; b < blocks; b += 2) {
    float* second = b + 1 < blocks ? out.data() + (b + 1) * sizes.out : nullptr;
    resampler.blocks(block(b), block(b + 1), out.data() + b * sizes.out, second);
  }
  return out;
}

}  // namespace speaker_verification::resampling
