// The clusterer's refinement pass: every 30 s of segment time, each
// established cluster's long windows are grouped by average linkage, and a
// cluster with two or more large groups keeps the largest while the others
// become clusters of their own.
#include "speaker_diarization/refinement.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "speaker_diarization/clustering.h"
#include "speaker_diarization/cosine.h"
#include "speaker_diarization/detail/clustering_internal.h"

namespace speaker_diarization::clustering {

using embedding::cosine_similarity;

namespace {

constexpr std::int64_t window_min_ms = 2000;
constexpr std::size_t min_windows = 10;
constexpr std::size_t max_windows = 120;
constexpr float linkage_threshold = 0.5f;
constexpr std::size_t large_group_windows = 5;
constexpr std::int64_t large_group_ms = 15'000;

}  // namespace

std::vector<std::vector<std::size_t>> average_linkage_groups(
    const std::vector<std::vector<float>>& sims, float threshold) {
  const std::size_t n = sims.size();
  std::vector<std::vector<float>> linkage = sims;
  std::vector<std::vector<std::size_t>> groups(n);
  std::vector<bool> live(n, true);
  for (std::size_t i = 0; i < n; ++i) groups[i] = {i};
  while (true) {
    std::size_t best_a = n, best_b = n;
    float best = 0.0f;
    for (std::size_t a = 0; a < n; ++a) {
      if (!live[a]) continue;
      for (std::size_t b = a + 1; b < n; ++b) {
        if (!live[b]) continue;
        if (best_a == n || linkage[a][b] > best) {
          best = linkage[a][b];
          best_a = a;
          best_b = b;
        }
      }
    }
    if (best_a == n || !(best >= threshold)) break;
    const auto size_a = static_cast<float>(groups[best_a].size());
    const auto size_b = static_cast<float>(groups[best_b].size());
    for (std::size_t k = 0; k < n; ++k) {
      if (!live[k] || k == best_a || k == best_b) continue;
      const float merged =
          (linkage[best_a][k] * size_a + linkage[best_b][k] * size_b) / (size_a + size_b);
      linkage[best_a][k] = merged;
      linkage[k][best_a] = merged;
    }
    groups[best_a].insert(groups[best_a].end(), groups[best_b].begin(), groups[best_b].end());
    groups[best_b].clear();
    live[best_b] = false;
  }
  std::vector<std::vector<std::size_t>> out;
  for (std::size_t i = 0; i < n; ++i) {
    if (live[i]) out.push_back(std::move(groups[i]));
  }
  return out;
}

void OnlineClusterer::refine(std::int64_t end_ms) {
  const std::size_t existing = clusters.size();
  for (std::size_t i = 0; i < existing; ++i) {
    if (clusters.size() >= max_clusters) break;
    refine_cluster(i, end_ms);
  }
}

void OnlineClusterer::refine_cluster(std::size_t index, std::int64_t end_ms) {
  if (clusters[index].merged_into) return;
  std::vector<std::size_t> eligible;
  {
    const Cluster& c = clusters[index];
    for (std::size_t p = 0; p < c.spans.size(); ++p) {
      const PromotedSpan& s = c.spans[p];
      if (s.end_ms - s.start_ms >= window_min_ms && window_embeddings.contains(s.seq)) {
        eligible.push_back(p);
      }
    }
  }
  if (eligible.size() < min_windows) return;
  if (eligible.size() > max_windows) {
    const float factor = static_cast<float>(eligible.size()) / static_cast<float>(max_windows);
    std::vector<std::size_t> picked;
    for (std::size_t i = 0; i < max_windows; ++i) {
      picked.push_back(
          eligible[static_cast<std::size_t>(std::floor(static_cast<float>(i) * factor))]);
    }
    eligible = std::move(picked);
  }

  const std::size_t n = eligible.size();
  std::vector<const Embedding*> windows;
  std::vector<std::int64_t> durations;
  for (const std::size_t p : eligible) {
    const PromotedSpan& s = clusters[index].spans[p];
    windows.push_back(&window_embeddings.at(s.seq));
    durations.push_back(span_length(s.start_ms, s.end_ms));
  }
  std::vector<std::vector<float>> sims(n, std::vector<float>(n, 0.0f));
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = 0; b < n; ++b) sims[a][b] = cosine_similarity(*windows[a], *windows[b]);
  }
  const auto groups = average_linkage_groups(sims, linkage_threshold);

  struct Large {
    const std::vector<std::size_t>* members;
    std::int64_t total_ms;
  };
  std::vector<Large> large;
  for (const auto& g : groups) {
    std::int64_t total = 0;
    for (const std::size_t w : g) total += durations[w];
    if (g.size() >= large_group_windows && total >= large_group_ms) large.push_back({&g, total});
  }
  if (large.size() < 2) return;
  std::stable_sort(large.begin(), large.end(),
                   [](const Large& x, const Large& y) { return x.total_ms > y.total_ms; });
  large.resize(std::min(large.size(), max_clusters + 1 - clusters.size()));

  std::vector<Embedding> centroids;
  for (const Large& g : large) {
    std::vector<Embedding> members;
    for (const std::size_t w : *g.members) members.push_back(*windows[w]);
    centroids.push_back(mean_vector(members));
  }
  std::vector<std::size_t> new_indices;
  for (std::size_t g = 1; g < large.size(); ++g) {
    create_cluster(centroids[g], static_cast<std::uint32_t>(large[g].members->size()),
                   end_ms - large[g].total_ms, end_ms);
    new_indices.push_back(clusters.size() - 1);
  }

  std::vector<PromotedSpan> staying;
  std::vector<std::vector<PromotedSpan>> moved(large.size());
  for (PromotedSpan& s : clusters[index].spans) {
    const auto stored = window_embeddings.find(s.seq);
    std::size_t pick = 0;
    if (stored != window_embeddings.end()) {
      float best = cosine_similarity(stored->second, centroids[0]);
      for (std::size_t g = 1; g < centroids.size(); ++g) {
        const float sim = cosine_similarity(stored->second, centroids[g]);
        if (sim >= best) {
          best = sim;
          pick = g;
        }
      }
    }
    if (pick == 0) {
      staying.push_back(std::move(s));
    } else {
      moved[pick].push_back(std::move(s));
    }
  }
  Cluster& old = clusters[index];
  old.spans = std::move(staying);
  old.centroid = centroids[0];
  old.bank = {centroids[0]};
  ++alias_version;

  const std::string old_id = old.id;
  for (std::size_t g = 1; g < large.size(); ++g) {
    Cluster& fresh = clusters[new_indices[g - 1]];
    fresh.spans = moved[g];
    fresh.seqs.clear();
    for (const PromotedSpan& s : fresh.spans) fresh.seqs.push_back(s.seq);
    cannot_links.insert(old_id < fresh.id ? std::pair{old_id, fresh.id}
                                          : std::pair{fresh.id, old_id});
    if (logging_on()) {
      log(fmt::format("[Diarization] refine_split from={} to={} windows={} version={}", old_id,
                      fresh.id, moved[g].size(), alias_version));
    }
    alias_events.push_back(AliasEvent{.from = old_id,
                                      .to = fresh.id,
                                      .members = std::move(moved[g]),
                                      .label = fresh.id,
                                      .kind = "refine_split",
                                      .version = alias_version,
                                      .sim = 0.0f,
                                      .streak = 0});
  }
}

}  // namespace speaker_diarization::clustering
