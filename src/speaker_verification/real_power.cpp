// Built with -ffp-contract=off (see CMakeLists.txt): the unpacking rounds alike
// here and in its AVX2 build.
#include "speaker_verification/real_power.h"

#include <algorithm>

#include "speaker_verification/detail/fft_passes.h"

namespace speaker_verification::fft {

RealPowerBatch::RealPowerBatch(std::size_t n) : plan_(n, false), z_(n), power_(n / 2 + 1) {}

void RealPowerBatch::clear() { std::fill(z_.begin(), z_.end(), Lanes<double>{}); }

void RealPowerBatch::run() {
  const Isa isa = best_isa();
  plan_.run_lanes(z_, isa);
  if (isa == Isa::avx2) {
    detail::packed_powers_avx2(z_.data(), z_.size(), power_.data());
  } else {
    passes::packed_powers(z_.data(), z_.size(), power_.data());
  }
}

}  // namespace speaker_verification::fft
