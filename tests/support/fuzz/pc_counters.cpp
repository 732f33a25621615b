// Edge coverage for libFuzzer from g++'s -fsanitize-coverage=trace-pc.
//
// g++ cannot emit the inline 8-bit counters libFuzzer reads its coverage from; it
// only calls __sanitizer_cov_trace_pc() at the start of every basic block. This
// file (compiled without instrumentation) answers that call by bumping one of
// 64 Ki counters chosen by a hash of the caller's address, and registers the
// counters, with a table of as many stand-in PCs, as one module of inline 8-bit
// counters before libFuzzer starts. libFuzzer's own __sanitizer_cov_trace_pc
// only prints that the mode is unsupported and exits: the build links a copy of
// the driver library in which that definition is weak, so this one wins.
#include <cstddef>
#include <cstdint>

extern "C" {
void __sanitizer_cov_8bit_counters_init(std::uint8_t* start, std::uint8_t* stop);
void __sanitizer_cov_pcs_init(const std::uintptr_t* pcs_begin, const std::uintptr_t* pcs_end);
}

namespace {

constexpr std::size_t counter_count = std::size_t{1} << 16;

alignas(64) std::uint8_t counters[counter_count];
// Pairs of (PC, flags), one per counter, as libFuzzer expects them; it only
// prints the PCs, so indices stand in for real addresses.
std::uintptr_t pc_table[2 * counter_count];

__attribute__((constructor)) void register_counters() {
  for (std::size_t i = 0; i < counter_count; ++i) pc_table[2 * i] = i + 1;
  __sanitizer_cov_8bit_counters_init(counters, counters + counter_count);
  __sanitizer_cov_pcs_init(pc_table, pc_table + 2 * counter_count);
}

}  // namespace

extern "C" void __sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  // Block addresses are dense in the low bits; fold the higher ones in so that
  // code a multiple of 64 KiB apart lands on different counters.
  const std::uintptr_t slot = (pc ^ (pc >> 16) ^ (pc >> 32)) & (counter_count - 1);
  ++counters[slot];
}

// g++ also traces floating-point comparisons, which libFuzzer does not take.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}
