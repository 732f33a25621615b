// The batch passes for processors with AVX2: this unit alone is built with
// -mavx2 (and without FMA or contraction, see CMakeLists.txt), and is only
// entered after best_isa() found AVX2. It reaches nothing but the passes,
// which have internal linkage.
#include "speaker_verification/detail/fft_passes.h"
#include "speaker_verification/fft.h"

namespace speaker_verification::fft::detail {

Lanes<float>* run_lanes_avx2(const PlanView<float>& plan, Lanes<float>* data, Lanes<float>* work,
                             Lanes<float>* scratch, bool copy_back) {
  return passes::run(plan, data, work, scratch, copy_back);
}

Lanes<double>* run_lanes_avx2(const PlanView<double>& plan, Lanes<double>* data,
                              Lanes<double>* work, Lanes<double>* scratch, bool copy_back) {
  return passes::run(plan, data, work, scratch, copy_back);
}

void packed_powers_avx2(const Lanes<double>* z, std::size_t n, Lanes<double>* power) {
  passes::packed_powers(z, n, power);
}

void filter_packed_avx2(const Lanes<float>* spectrum, std::size_t n_in,
                        const Complex<float>* filter, std::size_t keep, Lanes<float>* time,
                        std::size_t n_out) {
  passes::filter_packed(spectrum, n_in, filter, keep, time, n_out);
}

void load_windowed_avx2(const float* const* frames, const float* window, std::size_t used,
                        Lanes<double>* z) {
  passes::load_windowed(frames, window, used, z);
}

void load_blocks_avx2(const float* const* blocks, std::size_t count, Lanes<float>* z) {
  passes::load_blocks(blocks, count, z);
}

void overlap_add_blocks_avx2(const Lanes<float>* time, std::size_t out, std::size_t count,
                             float* const* sinks, float* overlap) {
  passes::overlap_add_blocks(time, out, count, sinks, overlap);
}

void band_energies_avx2(const Lanes<double>* power, const Band* bands, std::size_t count,
                        Lanes<double>* out) {
  passes::band_energies(power, bands, count, out);
}

}  // namespace speaker_verification::fft::detail
