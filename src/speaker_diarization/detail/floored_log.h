// The natural logarithm of many doubles at once, each first raised to a floor:
// the last step of the filterbank, ln(max(energy, float epsilon)) for every
// band of every frame. Four values per step, without branches; AVX2 where the
// processor has it, the same arithmetic two values at a time elsewhere, so the
// results are the same on every processor. Within 2 units in the last place
// of std::log. Pure: any thread.
#pragma once
#include <cstddef>

namespace speaker_diarization::detail {

// out[i] = ln(max(in[i], floor)) for i < count; `floor` is a positive
// normal number. A NaN stays NaN (as with std::max(x, floor)), +infinity
// gives +infinity.
void floored_logs(const double* in, double* out, std::size_t count, double floor);

// The same with the portable code only, whatever the processor.
void floored_logs_portable(const double* in, double* out, std::size_t count, double floor);

}  // namespace speaker_diarization::detail
