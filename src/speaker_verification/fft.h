// A mixed-radix complex FFT for the feature, filterbank and resampling paths:
// any length, factored into radix-4, radix-2 and odd-prime stages, run as a
// self-sorting (Stockham) transform so there is no bit-reversal pass. Every
// twiddle factor is computed once, in double precision, when the plan is made;
// a transform then allocates nothing. Unscaled in both directions: forward uses
// e^(-2πi kn/N), inverse e^(+2πi kn/N).
//
// A plan runs one transform (`run`) or a batch of `lane_count<T>` transforms at
// once (`run_lanes`), the batch held lane by lane in 32-byte vectors so every
// butterfly serves all of them. Both go through the same passes in the same
// order, without fused multiply-adds, so each lane of a batch is bit-identical
// to that transform run alone, on every processor: the batch takes the AVX2
// passes where the processor has them and portable passes elsewhere.
#pragma once
#include <cstddef>
#include <span>
#include <vector>

namespace speaker_verification::fft {

// A batch's vectors are 32-byte aligned in every unit (a unit built without
// AVX would give a 32-byte vector only 16).
template <class T>
struct alignas(sizeof(T) == 32 ? 32 : alignof(T)) Complex {
  T re{};
  T im{};
};

// How many transforms of T one batch holds: a 32-byte vector's worth.
template <class T>
inline constexpr std::size_t lane_count = 32 / sizeof(T);

// lane_count<T> values of T side by side, one per transform of a batch.
template <class T>
struct VecOf;
template <>
struct VecOf<float> {
  using type = float __attribute__((vector_size(32)));
};
template <>
struct VecOf<double> {
  using type = double __attribute__((vector_size(32)));
};
template <class T>
using Vec = typename VecOf<T>::type;

// One point of a batch: its real parts, then its imaginary parts.
template <class T>
using Lanes = Complex<Vec<T>>;

enum class Isa { portable, avx2 };

// AVX2 where this processor has it, else portable. Decided once.
Isa best_isa();

// A band of power bins and their weights (a triangular mel filter, say):
// its energy is Σ_j weights[j] · power[first + j] over j < size.
struct Band {
  std::size_t first = 0;
  std::size_t size = 0;
  const double* weights = nullptr;
};

namespace detail {

struct Stage {
  std::size_t radix = 0;
  std::size_t span = 0;  // the length of the sub-transforms this stage splits
  std::size_t twiddle_offset = 0;
  std::size_t root_offset = 0;  // odd radices: cos and sin of 2πk/radix
};

// What the passes read of a plan, as plain pointers.
template <class T>
struct PlanView {
  std::size_t n = 0;
  bool inverse = false;
  const Stage* stages = nullptr;
  std::size_t stage_count = 0;
  const Complex<T>* twiddles = nullptr;
  const Complex<T>* roots = nullptr;
};

// The batch passes built for AVX2 (fft_avx2.cpp); only called where the
// processor has it. `scratch` holds radix / 2 + 1 points twice. Returns
// where the result is: `data`, or `work` when `copy_back` is false.
Lanes<float>* run_lanes_avx2(const PlanView<float>& plan, Lanes<float>* data, Lanes<float>* work,
                             Lanes<float>* scratch, bool copy_back);
Lanes<double>* run_lanes_avx2(const PlanView<double>& plan, Lanes<double>* data,
                              Lanes<double>* work, Lanes<double>* scratch, bool copy_back);
// RealPowerBatch's unpacking for AVX2 (see detail/fft_passes.h, packed_powers).
void packed_powers_avx2(const Lanes<double>* z, std::size_t n, Lanes<double>* power);
// The resampler's filter step for AVX2 (see detail/fft_passes.h, filter_packed).
void filter_packed_avx2(const Lanes<float>* spectrum, std::size_t n_in,
                        const Complex<float>* filter, std::size_t keep, Lanes<float>* time,
                        std::size_t n_out);
// RealPowerBatch's windowed load for AVX2 (see detail/fft_passes.h, load_windowed).
void load_windowed_avx2(const float* const* frames, const float* window, std::size_t used,
                        Lanes<double>* z);
// The resampler's batch load and output for AVX2 (see detail/fft_passes.h,
// load_blocks and overlap_add_blocks).
void load_blocks_avx2(const float* const* blocks, std::size_t count, Lanes<float>* z);
void overlap_add_blocks_avx2(const Lanes<float>* time, std::size_t out, std::size_t count,
                             float* const* sinks, float* overlap);
void band_energies_avx2(const Lanes<double>* power, const Band* bands, std::size_t count,
                        Lanes<double>* out);

}  // namespace detail

template <class T>
class Plan {
 public:
  // A plan for transforms of `n` points (n >= 1) in the direction given.
  Plan(std::size_t n, bool inverse);

  std::size_t size() const { return n_; }

  // In place over `data` (size() values). Not reentrant: one plan per thread.
  void run(std::span<Complex<T>> data);

  // lane_count<T> transforms at once, in place over `data` (size() points;
  // lane j of every point is transform j). The first call sizes the plan's
  // batch buffers. Not reentrant.
  void run_lanes(std::span<Lanes<T>> data, Isa isa = best_isa());

  // As run_lanes, but the result stays where the last pass wrote it: in
  // `data` or in the plan's own buffer, whichever the returned span shows
  // (valid until the plan runs again). Saves a copy for some lengths; `data`
  // is overwritten either way.
  std::span<const Lanes<T>> run_lanes_anywhere(std::span<Lanes<T>> data, Isa isa = best_isa());

 private:
  detail::PlanView<T> view() const;
  Lanes<T>* lanes(std::span<Lanes<T>> data, Isa isa, bool copy_back);

  std::size_t n_;
  bool inverse_;
  std::size_t largest_odd_ = 0;
  std::vector<detail::Stage> stages_;
  std::vector<Complex<T>> twiddles_;
  std::vector<Complex<T>> roots_;
  std::vector<Complex<T>> work_;
  std::vector<Complex<T>> scratch_;
  std::vector<Lanes<T>> lane_work_;
  std::vector<Lanes<T>> lane_scratch_;
};

extern template class Plan<float>;
extern template class Plan<double>;

}  // namespace speaker_verification::fft
