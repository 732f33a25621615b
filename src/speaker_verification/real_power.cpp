// Built with -ffp-contract=off (see CMakeLists.txt): the unpacking rounds alike
// here and in its AVX2 build.
#include "speaker_verification/real_power.h"

#include <algorithm>
#include <array>

#include "speaker_verification/detail/fft_passes.h"

namespace speaker_verification::fft {

static_assert(RealPowerBatch::batch_frames == 8, "load_windowed transposes eight frames");

// The plan is a forward transform of n points. power_ needs only n / 2 + 1 bins because a real
// signal's upper half mirrors the lower: n = 512 gives 257.
RealPowerBatch::RealPowerBatch(std::size_t n)
    : plan_(n, false), z_(n), power_(n / 2 + 1), zeros_(n, 0.0f) {}

void RealPowerBatch::clear() { clear_from(0); }

void RealPowerBatch::clear_from(std::size_t first) {
  // Clamping `first` makes a value past the end an empty fill instead of an invalid iterator.
  std::fill(z_.begin() + static_cast<std::ptrdiff_t>(std::min(first, z_.size())), z_.end(),
            Lanes<double>{});
}

void RealPowerBatch::load_windowed(std::span<const float* const> frames, const float* window,
                                   std::size_t used) {
  std::array<const float*, batch_frames> sources{};
  // The loaders take eight pointers whatever the batch holds, so with five frames, slots 5 to 7
  // point at zeros_, which also overwrites what an earlier batch left in those lanes.
  for (std::size_t f = 0; f < batch_frames; ++f) {
    sources[f] = f < frames.size() ? frames[f] : zeros_.data();
  }
  if (best_isa() == Isa::avx2) {
    detail::load_windowed_avx2(sources.data(), window, used, z_.data());
  } else {
    passes::load_windowed(sources.data(), window, used, z_.data());
  }
}

void RealPowerBatch::run() {
  const Isa isa = best_isa();
  // The spectrum must be read through the returned span, not z_, which need not hold it.
  const std::span<const Lanes<double>> z = plan_.run_lanes_anywhere(z_, isa);
  if (isa == Isa::avx2) {
    detail::packed_powers_avx2(z.data(), z.size(), power_.data());
  } else {
    passes::packed_powers(z.data(), z.size(), power_.data());
  }
}

void RealPowerBatch::band_energies(std::span<const Band> bands,
                                   std::span<Lanes<double>> out) const {
  // Neither routine receives the length of `out`, so the caller must size it.
  if (best_isa() == Isa::avx2) {
    detail::band_energies_avx2(power_.data(), bands.data(), bands.size(), out.data());
  } else {
    passes::band_energies(power_.data(), bands.data(), bands.size(), out.data());
  }
}

}  // namespace speaker_verification::fft
