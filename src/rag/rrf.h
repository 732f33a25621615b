// Reciprocal rank fusion of a dense (vector) and a sparse (full-text) ranking:
// each position p adds 1 / (60 + p + 1) to its entry's score; higher scores
// first, ties broken by the smaller dense position (entries found only by the
// sparse list last). Pure; any thread.
#pragma once
#include <vector>

#include "rag/vec_storage.h"

namespace rag::rrf {

inline constexpr float rank_constant = 60.0F;

std::vector<vec_storage::ScoredEntry> fuse_rrf(std::vector<vec_storage::ScoredEntry> dense,
                                               std::vector<vec_storage::ScoredEntry> sparse);

}  // namespace rag::rrf
