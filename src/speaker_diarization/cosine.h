// Vector helpers shared by the diarization clusterer and the segment tracker:
// the cosine of two embeddings and unit normalisation, in single precision.
// Pure: any thread.
#pragma once
#include <span>
#include <vector>

namespace speaker_diarization::embedding {

// dot(a, b) / (|a| × |b|) in 32-bit floats (each sum over eight interleaved
// partial sums); 0 when the lengths differ, either is empty, or either squared
// norm is not greater than 0.
float cosine_similarity(std::span<const float> a, std::span<const float> b);

}  // namespace speaker_diarization::embedding

namespace speaker_diarization::clustering {

// `v` divided by its Euclidean norm when its squared norm is greater than 0; else unchanged.
std::vector<float> unit_normalised(std::span<const float> v);

}  // namespace speaker_diarization::clustering
