// The dot product of every two rows of a row-major block of vectors, the
// kernel behind the refinement's cosine matrix (the rows being unit-length
// window embeddings). AVX2 with fused multiply-adds where the processor has
// them, portable vector code elsewhere; the two differ only in rounding. The
// value of a pair does not depend on which other pairs are computed with it.
// Pure: any thread.
#pragma once
#include <cstddef>

namespace speaker_diarization::detail {

// Fills out[a × n + b] and out[b × n + a] with dot(row a, row b) for every
// a < b of the `n` rows of `width` floats at `rows`, and the diagonal with 0.
// `out` holds n × n floats.
void pairwise_dots(const float* rows, std::size_t n, std::size_t width, float* out);

// dot(x, ys[k]) into out[k] for every k < count, the rows `width` floats
// long; each value equals the one pairwise_dots() gives the same two rows.
void row_dots(const float* x, const float* const* ys, std::size_t count, std::size_t width,
              float* out);

// row_dots(x0, ...) into out0 and row_dots(x1, ...) into out1 (the same
// values), reading each of the `ys` once for both rows.
void row_pair_dots(const float* x0, const float* x1, const float* const* ys, std::size_t count,
                   std::size_t width, float* out0, float* out1);

// pairwise_dots() with the portable code only, whatever the processor.
void pairwise_dots_portable(const float* rows, std::size_t n, std::size_t width, float* out);

}  // namespace speaker_diarization::detail
