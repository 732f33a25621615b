// Built with -ffp-contract=off (see CMakeLists.txt): no fused multiply-adds,
// so the AVX2 and the portable paths round alike. Both take the same steps in
// the same order: a frame's sum as eight interleaved partial sums (sample j
// into sum j mod 8) added pairwise, then four samples at a time.
#include "speaker_diarization/detail/fbank_frames.h"

#include <immintrin.h>

#include <array>
#include <cstring>

namespace speaker_diarization::detail {
namespace {

constexpr double preemphasis = 0.97;
// Four doubles fill one 256-bit register, so the eight partial sums occupy two of them.
constexpr std::size_t lanes = 4;
constexpr std::size_t partial_sums = 8;
// The summing loops below step by eight and have no loop for leftovers. A length of 404 would make
// their last step, at j = 400, read four samples past the frame.
static_assert(fbank_frame_length % partial_sums == 0);

double mean_of(const std::array<double, partial_sums>& p) {
  return (((p[0] + p[1]) + (p[2] + p[3])) + ((p[4] + p[5]) + (p[6] + p[7]))) /
         static_cast<double>(fbank_frame_length);
}

// The first four samples, sample 0 being its own predecessor.
void first_block(const float* frame, double mean, const double* window, double* x) {
  // Kept apart from the main loops because these read frame[j - 1], which for j = 0 would lie
  // before the frame. With frame[0] = 10 and a mean of 4, both terms are 6 and x[0] is (6 - 5.82)
  // * window[0].
  for (std::size_t j = 0; j < lanes; ++j) {
    const double centred = frame[j] - mean;
    const double before = frame[j == 0 ? 0 : j - 1] - mean;
    x[j] = (centred - preemphasis * before) * window[j];
  }
}

__attribute__((target("avx2"))) void prepare_avx2(const float* samples, std::size_t count,
                                                  const double* window, double* out) {
  const __m256d factor = _mm256_set1_pd(preemphasis);
  for (std::size_t f = 0; f < count; ++f) {
    // Input frames overlap while output frames do not: frame 1 starts at sample 160, though frame
    // 0 runs to sample 399. Three frames therefore need 2 * 160 + 400 = 720 samples and 1200
    // doubles of output.
    const float* frame = samples + f * fbank_frame_shift;
    double* x = out + f * fbank_frame_length;
    __m256d low = _mm256_setzero_pd();
    __m256d high = _mm256_setzero_pd();
    for (std::size_t j = 0; j < fbank_frame_length; j += partial_sums) {
      low = _mm256_add_pd(low, _mm256_cvtps_pd(_mm_loadu_ps(frame + j)));
      high = _mm256_add_pd(high, _mm256_cvtps_pd(_mm_loadu_ps(frame + j + lanes)));
    }
    std::array<double, partial_sums> p;
    _mm256_storeu_pd(p.data(), low);
    _mm256_storeu_pd(p.data() + lanes, high);
    const double mean = mean_of(p);
    first_block(frame, mean, window, x);
    const __m256d means = _mm256_set1_pd(mean);
    // The last step, j = 396, reads samples 396 to 399 and predecessors 395 to 398, so it stays
    // inside the frame.
    for (std::size_t j = lanes; j < fbank_frame_length; j += lanes) {
      const __m256d centred = _mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(frame + j)), means);
      // The predecessor comes from the raw input, not from x, so pre-emphasis does not feed back
      // into itself.
      const __m256d before = _mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(frame + j - 1)), means);
      const __m256d value = _mm256_mul_pd(_mm256_sub_pd(centred, _mm256_mul_pd(factor, before)),
                                          _mm256_loadu_pd(window + j));
      _mm256_storeu_pd(x + j, value);
    }
  }
}

bool has_avx2() {
  static const bool supported = __builtin_cpu_supports("avx2") != 0;
  return supported;
}

}  // namespace

void prepare_frames_portable(const float* samples, std::size_t count, const double* window,
                             double* out) {
  for (std::size_t f = 0; f < count; ++f) {
    const float* frame = samples + f * fbank_frame_shift;
    double* x = out + f * fbank_frame_length;
    // The braces zero the sums, which the loop then adds to.
    std::array<double, partial_sums> p{};
    for (std::size_t j = 0; j < fbank_frame_length; j += partial_sums) {
      for (std::size_t l = 0; l < partial_sums; ++l) p[l] += frame[j + l];
    }
    const double mean = mean_of(p);
    first_block(frame, mean, window, x);
    for (std::size_t j = lanes; j < fbank_frame_length; ++j) {
      const double centred = frame[j] - mean;
      const double before = frame[j - 1] - mean;
      x[j] = (centred - preemphasis * before) * window[j];
    }
  }
}

void prepare_frames(const float* samples, std::size_t count, const double* window, double* out) {
  // AVX2 instructions fault on a processor that lacks them, so this test has to come before the
  // call.
  if (has_avx2()) {
    prepare_avx2(samples, count, window, out);
  } else {
    prepare_frames_portable(samples, count, window, out);
  }
}

}  // namespace speaker_diarization::detail
