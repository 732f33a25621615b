// The clusterer's refinement pass: every 30 s of segment time, each
// established cluster's long windows are grouped by average linkage, and a
// cluster with two or more large groups keeps the largest while the others
// become clusters of their own.
#include "speaker_diarization/refinement.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "speaker_diarization/clustering.h"
#include "speaker_diarization/cosine.h"
#include "speaker_diarization/detail/clustering_internal.h"
#include "speaker_diarization/detail/dot_matrix.h"
#include "speaker_diarization/detail/vector_sums.h"

namespace speaker_diarization::clustering {

using embedding::cosine_similarity;

namespace {

constexpr std::int64_t window_min_ms = 2000;
constexpr std::size_t min_windows = 10;
constexpr std::size_t max_windows = 120;
constexpr float linkage_threshold = 0.5f;
constexpr std::size_t large_group_windows = 5;
constexpr std::int64_t large_group_ms = 15'000;
constexpr float all_alike_floor = linkage_threshold * 1.0001f;

}  // namespace

std::vector<std::vector<std::size_t>> average_linkage_groups(
    const std::vector<std::vector<float>>& sims, float threshold) {
  const std::size_t n = sims.size();
  std::vector<float> flat(n * n);
  for (std::size_t a = 0; a < n; ++a) std::copy_n(sims[a].begin(), n, flat.data() + a * n);
  return average_linkage_groups(flat, n, threshold);
}

namespace {

constexpr float dead = -std::numeric_limits<float>::infinity();

// The index of the highest value of row[from, to) that is greater than
// `floor`, the first on ties; `to` when none is. NaN never wins, as with a
// plain `x > best` scan. Four lanes each keep their own best (the first on
// ties within the lane) and the lowest index among the best lanes wins.
std::size_t first_max_above(const float* row, std::size_t from, std::size_t to, float floor) {
  using Values = float __attribute__((vector_size(16)));
  using Indices = std::int32_t __attribute__((vector_size(16)));
  std::size_t j = from;
  std::size_t best_j = to;
  float best = floor;
  if (to - from >= 8) {
    Values lane_best = {dead, dead, dead, dead};
    Indices lane_j = {-1, -1, -1, -1};
    Indices at = {0, 1, 2, 3};
    at += static_cast<std::int32_t>(j);
    for (; j + 4 <= to; j += 4) {
      Values x;
      std::memcpy(&x, row + j, sizeof x);
      const Indices wins = x > lane_best;
      lane_best = wins ? x : lane_best;
      lane_j = wins ? at : lane_j;
      at += 4;
    }
    for (int l = 0; l < 4; ++l) {
      if (lane_j[l] < 0) continue;
      const auto lj = static_cast<std::size_t>(lane_j[l]);
      if (lane_best[l] > best || (lane_best[l] == best && best_j != to && lj < best_j)) {
        best = lane_best[l];
        best_j = lj;
      }
    }
  }
  for (; j < to; ++j) {
    if (row[j] > best) {
      best = row[j];
      best_j = j;
    }
  }
  return best_j;
}

}  // namespace

// The linkage is kept once per pair, the upper triangle row after row (small
// enough to stay in the first-level cache at 120 items), with removed groups'
// entries at -infinity, so a row's best partner is found by one branch-free scan.
std::vector<std::vector<std::size_t>> average_linkage_groups(std::span<const float> sims,
                                                             std::size_t n, float threshold) {
  // Pair (x, y), x < y, lives at start[x] + y − x − 1.
  std::vector<std::size_t> start(n);
  std::size_t pairs = 0;
  for (std::size_t x = 0; x < n; ++x) {
    start[x] = pairs;
    pairs += n - x - 1;
  }
  std::vector<float> linkage(pairs);
  for (std::size_t x = 0; x < n; ++x) {
    for (std::size_t y = x + 1; y < n; ++y) linkage[start[x] + y - x - 1] = sims[x * n + y];
  }
  const auto at = [&](std::size_t x, std::size_t y) -> float& {
    return x < y ? linkage[start[x] + y - x - 1] : linkage[start[y] + x - y - 1];
  };
  std::vector<std::vector<std::size_t>> groups(n);
  std::vector<unsigned char> live(n, 1);
  std::vector<std::size_t> alive(n);  // the live groups in order
  for (std::size_t i = 0; i < n; ++i) {
    groups[i] = {i};
    alive[i] = i;
  }

  // Per live group a, its best partner b > a (the first on ties) and that
  // linkage, kept up to date across merges, so a round costs O(n) instead of
  // a scan of every pair; the pair chosen is the same as by such a scan.
  std::vector<std::size_t> best_b(n, n);
  std::vector<float> best_v(n, 0.0f);
  const auto recompute_row = [&](std::size_t a) {
    // The first live partner sets the bar (whatever its value, NaN too), and
    // only a strictly greater linkage after it replaces it.
    std::size_t first = a + 1;
    while (first < n && !live[first]) ++first;
    best_b[a] = first;
    if (first == n) return;
    best_v[a] = at(a, first);
    // Row a's pairs (a, y) for y > a sit at start[a] + y − a − 1.
    const std::size_t better =
        first_max_above(linkage.data() + start[a], first - a, n - a - 1, best_v[a]);
    if (better != n - a - 1) {
      best_b[a] = better + a + 1;
      best_v[a] = linkage[start[a] + better];
    }
  };
  for (std::size_t a = 0; a < n; ++a) recompute_row(a);

  // The live group whose best pair is the highest (the first on ties).
  const auto leads = [&](std::size_t k, std::size_t current) {
    return live[k] && best_b[k] != n && (current == n || best_v[k] > best_v[current]);
  };
  std::size_t a = n;
  for (std::size_t k = 0; k < n; ++k) {
    if (leads(k, a)) a = k;
  }
  while (a != n && best_v[a] >= threshold) {
    const std::size_t b = best_b[a];
    const auto size_a = static_cast<float>(groups[a].size());
    const auto size_b = static_cast<float>(groups[b].size());
    for (const std::size_t k : alive) {
      if (k == a || k == b) continue;
      float& merged = at(a, k);
      merged = (merged * size_a + at(b, k) * size_b) / (size_a + size_b);
      if (k < b) at(k, b) = dead;
    }
    at(a, b) = dead;
    groups[a].insert(groups[a].end(), groups[b].begin(), groups[b].end());
    groups[b].clear();
    live[b] = 0;
    alive.erase(std::find(alive.begin(), alive.end(), b));
    recompute_row(a);

    // One pass over the other live rows: repair each row's best partner, and
    // find the next round's pair on the way (every row's best is final once
    // visited).
    std::size_t next = n;
    for (const std::size_t k : alive) {
      if (k != a) {
        if (best_b[k] == a || best_b[k] == b) {
          recompute_row(k);
        } else if (k < a && best_b[k] != n &&
                   (at(k, a) > best_v[k] || (at(k, a) == best_v[k] && a < best_b[k]))) {
          best_b[k] = a;
          best_v[k] = at(k, a);
        } else if (k < a && best_b[k] == n) {
          recompute_row(k);
        }
      }
      if (leads(k, next)) next = k;
    }
    a = next;
  }
  std::vector<std::vector<std::size_t>> out;
  for (std::size_t i = 0; i < n; ++i) {
    if (live[i]) out.push_back(std::move(groups[i]));
  }
  return out;
}

std::vector<float> unit_length(std::span<const float> v) {
  double squares = 0.0;
  for (const float x : v) squares += static_cast<double>(x) * x;
  std::vector<float> out(v.size(), 0.0f);
  if (squares > 0.0) {
    const double norm = std::sqrt(squares);
    for (std::size_t i = 0; i < v.size(); ++i) out[i] = static_cast<float>(v[i] / norm);
  }
  return out;
}

// Vectors of one common length are copied into one block and handed to the
// vector kernel; a mix of lengths (never made by one embedding model) is
// taken pair by pair.
std::vector<float> unit_cosine_matrix(std::span<const std::vector<float>* const> units) {
  const std::size_t n = units.size();
  std::vector<float> sims(n * n, 0.0f);
  if (n == 0) return sims;
  const std::size_t width = units.front()->size();
  const bool one_width =
      std::all_of(units.begin(), units.end(), [&](const auto* u) { return u->size() == width; });
  if (one_width) {
    if (width == 0) return sims;
    std::vector<float> block(n * width);
    for (std::size_t a = 0; a < n; ++a) std::copy_n(units[a]->data(), width, &block[a * width]);
    detail::pairwise_dots(block.data(), n, width, sims.data());
    return sims;
  }
  std::vector<std::size_t> partners;
  std::vector<const float*> rows;
  std::vector<float> dots;
  for (std::size_t a = 0; a < n; ++a) {
    partners.clear();
    rows.clear();
    for (std::size_t b = a + 1; b < n; ++b) {
      if (units[a]->size() != units[b]->size() || units[a]->empty()) continue;
      partners.push_back(b);
      rows.push_back(units[b]->data());
    }
    dots.resize(rows.size());
    detail::row_dots(units[a]->data(), rows.data(), rows.size(), units[a]->size(), dots.data());
    for (std::size_t k = 0; k < partners.size(); ++k) {
      sims[a * n + partners[k]] = dots[k];
      sims[partners[k] * n + a] = dots[k];
    }
  }
  return sims;
}

std::vector<float> cosine_matrix(std::span<const std::vector<float>* const> vectors) {
  std::vector<std::vector<float>> units;
  units.reserve(vectors.size());
  for (const auto* v : vectors) units.push_back(unit_length(*v));
  std::vector<const std::vector<float>*> pointers;
  pointers.reserve(units.size());
  for (const auto& u : units) pointers.push_back(&u);
  return unit_cosine_matrix(pointers);
}

void OnlineClusterer::refine(std::int64_t end_ms) {
  const std::size_t existing = clusters.size();
  for (std::size_t i = 0; i < existing; ++i) {
    if (clusters.size() >= max_clusters) break;
    refine_cluster(i, end_ms);
  }
}

OnlineClusterer::WindowIndex& OnlineClusterer::window_index(std::size_t index) {
  const Cluster& c = clusters[index];
  WindowIndex& x = window_index_.try_emplace(c.id).first->second;
  const bool appended_only = x.spans_seen <= c.spans.size() &&
                             (x.spans_seen == 0 || c.spans[x.spans_seen - 1].seq == x.last_seq);
  if (!x.settled || !appended_only || x.generation != window_embeddings.generation()) {
    x = WindowIndex{.generation = window_embeddings.generation()};
  }
  // Windows evicted from the bottom of the store since the last pass.
  if (const std::uint64_t smallest = window_embeddings.smallest(); smallest != x.smallest) {
    std::erase_if(x.windows, [&](const auto& w) { return w.seq < smallest; });
    x.smallest = smallest;
  }
  x.settled = true;
  for (std::size_t p = x.spans_seen; p < c.spans.size(); ++p) {
    const PromotedSpan& s = c.spans[p];
    if (s.end_ms - s.start_ms < window_min_ms) continue;
    if (window_embeddings.contains(s.seq)) {
      x.windows.push_back({.span = p, .seq = s.seq});
    } else if (s.seq > window_embeddings.largest()) {
      x.settled = false;  // it may still be stored later
    }
  }
  x.spans_seen = c.spans.size();
  x.last_seq = c.spans.empty() ? 0 : c.spans.back().seq;
  return x;
}

void OnlineClusterer::refine_cluster(std::size_t index, std::int64_t end_ms) {
  if (clusters[index].merged_into) return;
  auto& eligible = window_index(index).windows;
  if (eligible.size() < min_windows) return;
  std::vector<const Embedding*> windows;
  std::vector<const std::vector<float>*> units;
  std::vector<std::uint64_t> serials;
  std::vector<std::int64_t> durations;
  const std::size_t taken = std::min(eligible.size(), max_windows);
  windows.reserve(taken);
  units.reserve(taken);
  serials.reserve(taken);
  durations.reserve(taken);
  // Each lookup tries where the store held the window at the last pass.
  bool all_found = true;
  const auto take = [&](std::size_t e) {
    const PromotedSpan& s = clusters[index].spans[eligible[e].span];
    const StoredWindow* stored = window_embeddings.find_at(s.seq, eligible[e].stored);
    if (stored == nullptr) {
      all_found = false;
      return;
    }
    windows.push_back(&stored->embedding);
    units.push_back(&stored->unit);
    serials.push_back(stored->serial);
    durations.push_back(span_length(s.start_ms, s.end_ms));
  };
  if (eligible.size() > max_windows) {
    const float factor = static_cast<float>(eligible.size()) / static_cast<float>(max_windows);
    for (std::size_t i = 0; i < max_windows; ++i) {
      take(static_cast<std::size_t>(std::floor(static_cast<float>(i) * factor)));
    }
  } else {
    for (std::size_t e = 0; e < eligible.size(); ++e) take(e);
  }
  if (!all_found) {
    // The spans changed in place since the index was made: make it afresh.
    window_index_.erase(clusters[index].id);
    refine_cluster(index, end_ms);
    return;
  }

  // Windows that are all alike end in one group, which never splits: every
  // linkage is a weighted mean of similarities at least this high, and even
  // 119 merges' rounding cannot take it below the threshold.
  WindowCosines& cosines = window_cosines_.try_emplace(clusters[index].id).first->second;
  if (cosines.all_at_least(serials, units, all_alike_floor)) return;
  const std::size_t n = windows.size();
  const std::vector<float> sims = cosines.matrix(serials, units);
  const auto groups = average_linkage_groups(sims, n, linkage_threshold);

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
    const StoredWindow* window = window_embeddings.find(s.seq);
    std::size_t pick = 0;
    if (window != nullptr) {
      float best = cosine_similarity(window->embedding, centroids[0]);
      for (std::size_t g = 1; g < centroids.size(); ++g) {
        const float sim = cosine_similarity(window->embedding, centroids[g]);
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
