/*
 * Merges two rankings into one by summing rank-based scores per entry id, then sorting. The scores
 * that came with the hits are ignored; only list positions count, so callers must pass both lists
 * best first.
 */
#include "rag/rrf.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <string>

namespace rag::rrf {
namespace {

struct Fused {
  std::optional<models::ConversationEntry> entry;
  float score = 0.0F;
  // The maximum marks an entry absent from the dense list, and makes it lose ties.
  std::size_t dense_position = std::numeric_limits<std::size_t>::max();
};

}  // namespace

std::vector<vec_storage::ScoredEntry> fuse_rrf(std::vector<vec_storage::ScoredEntry> dense,
                                               std::vector<vec_storage::ScoredEntry> sparse) {
  std::map<std::string, Fused> by_id;
  // Remembers first-seen order, which the map, sorted by id, would lose.
  std::vector<std::string> order;
  const auto visit = [&](std::vector<vec_storage::ScoredEntry>& list, bool is_dense) {
    for (std::size_t p = 0; p < list.size(); ++p) {
      auto [it, inserted] = by_id.try_emplace(list[p].entry.id);
      if (inserted) order.push_back(list[p].entry.id);
      Fused& f = it->second;
      // An entry at dense position 0 and sparse position 2 gets 1/61 + 1/63, about 0.0323.
      f.score += 1.0F / ((static_cast<float>(p) + rank_constant) + 1.0F);
      if (is_dense && f.dense_position == std::numeric_limits<std::size_t>::max()) {
        f.dense_position = p;
      }
      // Moves the entry out, so its id must be read before this.
      if (!f.entry.has_value()) f.entry = std::move(list[p].entry);
    }
  };
  visit(dense, true);
  visit(sparse, false);

  std::vector<std::pair<std::size_t, vec_storage::ScoredEntry>> fused;
  fused.reserve(order.size());
  for (const std::string& id : order) {
    Fused& f = by_id[id];
    fused.push_back({f.dense_position, {std::move(*f.entry), f.score}});
  }
  std::stable_sort(fused.begin(), fused.end(), [](const auto& a, const auto& b) {
    if (a.second.score != b.second.score) return a.second.score > b.second.score;
    return a.first < b.first;
  });
  std::vector<vec_storage::ScoredEntry> out;
  out.reserve(fused.size());
  for (auto& [position, scored] : fused) out.push_back(std::move(scored));
  return out;
}

}  // namespace rag::rrf
