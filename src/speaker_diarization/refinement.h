// Average-linkage grouping used by the clusterer's refinement pass (which
// splits a cluster that has absorbed a second voice). Pure: any thread.
#pragma once
#include <cstddef>
#include <vector>

namespace speaker_diarization::clustering {

// Groups the items of the symmetric similarity matrix `sims` bottom-up: every
// item starts alone; the live pair a < b with the highest linkage (the first in
// (a, b) order on ties) merges while that linkage is at least `threshold`,
// b's items appended to a, and a's linkage to every other group becomes the
// size-weighted mean of a's and b's. Returns the groups in the order of their
// first item, each group's items in merge order.
std::vector<std::vector<std::size_t>> average_linkage_groups(
    const std::vector<std::vector<float>>& sims, float threshold);

}  // namespace speaker_diarization::clustering
