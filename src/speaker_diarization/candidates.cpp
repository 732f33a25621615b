// The candidate step of the online clusterer: segments no cluster took gather
// in a pool of at most 4 tentative voices, which merge into a cluster or are
// confirmed as a new one once their members agree and are heard over turns.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "speaker_diarization/cluster_tune.h"
#include "speaker_diarization/clustering.h"
#include "speaker_diarization/cosine.h"
#include "speaker_diarization/detail/clustering_internal.h"

namespace speaker_diarization::clustering {

using embedding::cosine_similarity;

namespace {

// Used twice: as the longest gap before a candidate is pruned, and as the longest stretch in which
// two members already make it ready to merge.
constexpr std::int64_t candidate_reach_ms = 20'000;
constexpr std::int64_t turn_pause_ms = 600;
constexpr std::int64_t retro_reach_ms = 90'000;
constexpr float retro_min_sim = 0.6f;
constexpr std::int64_t sustained_total_ms = 8000;
constexpr std::size_t sustained_members = 4;
// Only written into events as a reference. The merge test takes its own value from tune("MERGE"),
// so changing one does not change the other.
constexpr float reported_merge_threshold = 0.7f;

// Lowest similarity among the kept members, which index into the full matrix. Fewer than two
// members have no pair and give infinity.
float lowest_pair(const std::vector<std::vector<float>>& sims,
                  const std::vector<std::size_t>& kept) {
  float lowest = std::numeric_limits<float>::infinity();
  for (std::size_t i = 0; i < kept.size(); ++i) {
    for (std::size_t j = i + 1; j < kept.size(); ++j)
      lowest = std::min(lowest, sims[kept[i]][kept[j]]);
  }
  return lowest;
}

}  // namespace

// Works in a fixed order: prune, match or open, update, try to merge, then try to confirm. Merging
// comes first so that a voice close to a known cluster joins it instead of becoming a second one.
// The default outcome means the segment was only stored in the pool.
OnlineClusterer::CandidateOutcome OnlineClusterer::candidate_step(const Segment& segment, float s0,
                                                                  float gap) {
  const std::size_t before = candidates.size();
  // Pruned before matching, so an outdated voice cannot take the segment. A candidate that ended
  // at 5,000 ms survives a segment starting at 25,000 and goes at 25,001. The second test covers a
  // segment that starts long before the candidate's end.
  std::erase_if(candidates, [&](const Candidate& c) {
    return segment.start_ms - c.last_end_ms > candidate_reach_ms ||
           c.last_end_ms - segment.start_ms > candidate_reach_ms;
  });
  if (candidates.size() != before && logging_on()) {
    log(fmt::format("[Diarization] candidates_pruned {} -> {}", before, candidates.size()));
  }

  const float cjoin = tune("CJOIN", 0.45f);
  std::optional<std::size_t> match;
  float agreement = 0.0f;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const float sim = cosine_similarity(segment.embedding, candidates[i].centroid);
    // The strict comparison lets the earlier candidate win a tie. `agreement` has a meaning only
    // once `match` is set.
    if (sim >= cjoin && (!match || sim > agreement)) {
      match = i;
      agreement = sim;
    }
  }

  // Keeps the segment's own score and gap, so that a later promotion can hand them out with the
  // segment they belong to.
  const PromotedSpan span{.spans = {segment.spans.begin(), segment.spans.end()},
                          .seq = current_seq,
                          .start_ms = segment.start_ms,
                          .end_ms = segment.end_ms,
                          .sim = s0,
                          .margin = gap};
  const Embedding embedding(segment.embedding.begin(), segment.embedding.end());

  if (!match) {
    // Makes room by dropping the candidate whose last segment ended earliest, which keeps the pool
    // within its capacity.
    if (candidates.size() >= candidate_pool_capacity) {
      std::size_t oldest = 0;
      for (std::size_t i = 1; i < candidates.size(); ++i) {
        if (candidates[i].last_end_ms < candidates[oldest].last_end_ms) oldest = i;
      }
      if (logging_on()) {
        log(fmt::format("[Diarization] candidate_evicted members={} reason=pool_full",
                        candidates[oldest].count));
      }
      candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(oldest));
    }
    candidates.push_back(Candidate{
        .centroid = embedding,
        .seqs = {current_seq},
        .members = {MemberEvidence{.embedding = embedding,
                                   .seq = current_seq,
                                   .start_ms = segment.start_ms,
                                   .end_ms = segment.end_ms}},
        .spans = {span},
        .first_start_ms = segment.start_ms,
        .last_end_ms = segment.end_ms,
        .count = 1,
    });
    if (logging_on()) {
      log(fmt::format("[Diarization] candidate_opened members=1 pool={}", candidates.size()));
    }
    return {};
  }

  // This reference is valid only until the pool is changed; the merge and confirm paths both erase
  // the entry and then return without using it again.
  Candidate& cand = candidates[*match];
  cand.last_end_ms = segment.end_ms;
  cand.seqs.push_back(current_seq);
  cand.spans.push_back(span);
  // Overlapped speech is noted in seqs and spans above but kept out of the centroid, the count and
  // the members, so a mixed voice cannot pull the mean. The span list can therefore be longer than
  // the member list.
  if (!segment.overlap) {
    const std::size_t n = std::min(cand.centroid.size(), embedding.size());
    const float count = static_cast<float>(cand.count);
    for (std::size_t i = 0; i < n; ++i) {
      // Running mean with the old count as weight: 0.4 over two members and a new 0.7 give (0.8 +
      // 0.7) / 3 = 0.5. The count has to be raised after this loop.
      cand.centroid[i] = (cand.centroid[i] * count + embedding[i]) / (count + 1.0f);
    }
    ++cand.count;
    cand.members.push_back(MemberEvidence{.embedding = embedding,
                                          .seq = current_seq,
                                          .start_ms = segment.start_ms,
                                          .end_ms = segment.end_ms});
  } else {
    ++candidate_rejected_overlap;
  }

  // With the default, three members are enough however far apart, while two must fit within 20 s
  // from first start to last end. This gates only the merge; confirmation has its own checks.
  const bool ready =
      static_cast<float>(cand.count) >= tune("CMIN", 3.0f) ||
      (cand.count >= 2 && cand.last_end_ms - cand.first_start_ms <= candidate_reach_ms);

  std::vector<std::pair<std::string, float>> sims;
  std::optional<std::size_t> best_cluster;
  float m = 0.0f;
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    const float sim = cosine_similarity(cand.centroid, clusters[i].centroid);
    sims.emplace_back(clusters[i].id, sim);
    // The first cluster is taken whatever its score, so m can be negative and does not hide behind
    // its starting 0. All scores are collected as evidence for the events.
    if (!best_cluster || sim > m) {
      best_cluster = i;
      m = sim;
    }
  }

  if (ready && best_cluster && m >= tune("MERGE", 0.70f)) {
    // Moved out before the erase, which destroys the pool entry; from here on only `taken` may be
    // used.
    Candidate taken = std::move(cand);
    candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(*match));
    Cluster& c = clusters[*best_cluster];
    c.seqs.insert(c.seqs.end(), taken.seqs.begin(), taken.seqs.end());
    c.spans.insert(c.spans.end(), taken.spans.begin(), taken.spans.end());
    // The candidate enters the bank as one vector, its mean, not member by member. The cluster's
    // centroid is derived afterwards so that it takes this vector into account.
    bank_insert(c.bank, taken.centroid);
    c.centroid = derive_centroid(c.bank);
    c.count += taken.count;
    // Measured from the candidate's first start to its last end, so pauses between its segments
    // lie inside the stretch.
    c.total_ms += span_length(taken.first_start_ms, taken.last_end_ms);
    c.last_end_ms = taken.last_end_ms;
    if (logging_on()) {
      log(fmt::format("[Diarization] candidate_merged cluster={} members={} sim={:.3f}", c.id,
                      taken.count, m));
    }
    // Built after the update, so the matrix shows the merged centroid, while the scores in `sims`
    // are those that led to the merge.
    cluster_events.push_back(ClusterEvent{.cluster_id = c.id,
                                          .seqs = c.seqs,
                                          .sims = std::move(sims),
                                          .matrix = centroid_matrix(),
                                          .coherence = std::nullopt,
                                          .kind = "merge",
                                          .members = taken.count,
                                          .merge_threshold = reported_merge_threshold});
    // A merge promotes all the candidate's spans, overlapped ones included; a confirmation
    // promotes only those of kept members.
    return CandidateOutcome{.rule = "candidate_merged",
                            .cluster_id = c.id,
                            .promoted = std::move(taken.spans),
                            .sim = m};
  }

  if (cand.members.size() >= 2) {
    const std::size_t n = cand.members.size();
    std::vector<std::vector<float>> pair_sims(n, std::vector<float>(n, 0.0f));
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) {
        pair_sims[i][j] = pair_sims[j][i] =
            cosine_similarity(cand.members[i].embedding, cand.members[j].embedding);
      }
    }
    const float coh = tune("COH", 0.70f);
    std::vector<std::size_t> kept(n);
    for (std::size_t i = 0; i < n; ++i) kept[i] = i;
    float lowest = lowest_pair(pair_sims, kept);
    // Removes the member that agrees least with the others until the weakest pair reaches the
    // threshold or two are left. With pairs 0-1 at 0.9, 0-2 at 0.5 and 1-2 at 0.6, the means are
    // 0.70, 0.75 and 0.55; member 2 goes and the weakest pair is 0.9. The candidate itself is not
    // trimmed, so a dropped member is weighed again next time.
    while (!(lowest >= coh) && kept.size() >= 3) {
      std::size_t drop = 0;
      float drop_mean = std::numeric_limits<float>::infinity();
      for (std::size_t a = 0; a < kept.size(); ++a) {
        float sum = 0.0f;
        for (std::size_t b = 0; b < kept.size(); ++b) {
          if (a != b) sum += pair_sims[kept[a]][kept[b]];
        }
        const float mean = sum / static_cast<float>(kept.size() - 1);
        if (mean < drop_mean) {
          drop_mean = mean;
          drop = a;
        }
      }
      kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(drop));
      lowest = lowest_pair(pair_sims, kept);
    }

    std::vector<const MemberEvidence*> by_start;
    for (const std::size_t k : kept) by_start.push_back(&cand.members[k]);
    // Turns compare neighbours in time, and members are stored in order of arrival, which need not
    // be the same.
    std::stable_sort(by_start.begin(), by_start.end(),
                     [](const auto* x, const auto* y) { return x->start_ms < y->start_ms; });
    std::uint64_t turns = by_start.size();
    if (by_start.size() >= 2) {
      turns = 1;
      for (std::size_t i = 1; i < by_start.size(); ++i) {
        const MemberEvidence& earlier = *by_start[i - 1];
        const MemberEvidence& later = *by_start[i];
        // A new turn starts after a pause of 600 ms or when another segment number lies between.
        // After a member ending at 4,000 ms, the next number starting at 4,200 continues the turn;
        // starting at 4,600, or skipping a number, it opens another.
        if (later.start_ms >= earlier.end_ms + turn_pause_ms || later.seq > earlier.seq + 1)
          ++turns;
      }
    }
    std::vector<Embedding> kept_embeddings;
    std::int64_t total = 0;
    for (const std::size_t k : kept) {
      kept_embeddings.push_back(cand.members[k].embedding);
      total += span_length(cand.members[k].start_ms, cand.members[k].end_ms);
    }
    // Taken from the kept members alone, since the candidate's centroid still contains the dropped
    // ones.
    Embedding mean = mean_vector(kept_embeddings);
    // Starting at 0 makes the separation check pass when there are no clusters yet, and shows
    // negative cosines as 0.
    float separation = 0.0f;
    for (const Cluster& c : clusters)
      separation = std::max(separation, cosine_similarity(mean, c.centroid));

    CoherenceReport report;
    report.core_members = kept.size();
    report.all_members = n;
    report.turns = turns;
    report.coherence_min = std::isfinite(lowest) ? lowest : 0.0f;
    report.separation_max = separation;
    // Four kept members with 8 s of speech in total can replace the turn count, so a long talk
    // without a break can still be confirmed.
    report.sustained_run = kept.size() >= sustained_members && total >= sustained_total_ms;
    report.turns_ok = kept.size() >= 2 &&
                      (static_cast<float>(turns) >= tune("TURNS", 2.0f) || report.sustained_run);
    report.coherent = kept.size() >= 2 && report.coherence_min >= coh;
    report.separated = report.separation_max <= tune("SEP", 0.60f);

    // `kept` stays in ascending order, so its last entry tells whether the member added last
    // survived the trimming. If not, the decision is deferred even when the three checks pass.
    const bool newest_kept = kept.back() == n - 1;
    if (report.turns_ok && report.coherent && report.separated && newest_kept) {
      // At the cluster limit the candidate stays in the pool, and neither a create nor a defer
      // event is written.
      if (clusters.size() < max_clusters) {
        return confirm(*match, kept, mean, segment, agreement, std::move(sims), report);
      }
    } else {
      cluster_events.push_back(ClusterEvent{.cluster_id = {},
                                            .seqs = cand.seqs,
                                            .sims = std::move(sims),
                                            .matrix = {},
                                            .coherence = report,
                                            .kind = "defer",
                                            .members = cand.count,
                                            .merge_threshold = reported_merge_threshold});
    }
  }

  if (logging_on()) {
    log(fmt::format("[Diarization] candidate_accumulated members={} agreement={:.3f}",
                    candidates[*match].count, agreement));
  }
  return {};
}

// Turns a checked candidate into a new cluster and gathers earlier unclaimed segments of the same
// voice. `kept` indexes the candidate's members and must not be empty, and `mean` must be the mean
// of just those members.
OnlineClusterer::CandidateOutcome OnlineClusterer::confirm(
    std::size_t pool_index, const std::vector<std::size_t>& kept, const Embedding& mean,
    const Segment& segment, float agreement, std::vector<std::pair<std::string, float>> sims,
    CoherenceReport report) {
  Candidate taken = std::move(candidates[pool_index]);
  candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(pool_index));

  std::vector<std::uint64_t> seqs;
  for (const std::size_t k : kept) seqs.push_back(taken.members[k].seq);
  std::vector<PromotedSpan> spans;
  // Leaves out spans of trimmed members and of overlapped segments, whose numbers are not among
  // the kept ones.
  for (const PromotedSpan& s : taken.spans) {
    if (std::find(seqs.begin(), seqs.end(), s.seq) != seqs.end()) spans.push_back(s);
  }

  std::vector<std::size_t> selected;
  for (std::size_t i = 0; i < retro.size(); ++i) {
    const RetroSegment& r = retro[i];
    if (std::find(seqs.begin(), seqs.end(), r.seq) != seqs.end()) continue;
    // Looks back 90 s from the end of the current segment: if that is 100,000 ms, an entry ending
    // at 10,000 is still considered, one ending at 9,999 is not.
    if (segment.end_ms - r.end_ms > retro_reach_ms) continue;
    if (r.embedding.empty() || r.embedding.size() != mean.size()) continue;
    if (cosine_similarity(r.embedding, mean) < retro_min_sim) continue;
    selected.push_back(i);
  }
  // Goes from the highest index down, because each erase shifts the later entries: with 1 and 3
  // selected, erasing 1 first would move 3 to 2. Removing the entries also keeps a later
  // confirmation from claiming them again.
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    RetroSegment r = std::move(retro[*it]);
    retro.erase(retro.begin() + static_cast<std::ptrdiff_t>(*it));
    seqs.push_back(r.seq);
    spans.push_back(PromotedSpan{.spans = std::move(r.spans),
                                 .seq = r.seq,
                                 .start_ms = r.start_ms,
                                 .end_ms = r.end_ms,
                                 .sim = r.sim,
                                 .margin = r.margin});
  }

  // The earlier segments were appended after the candidate's spans and newest index first, so the
  // order by time has to be restored.
  std::stable_sort(spans.begin(), spans.end(), [](const PromotedSpan& x, const PromotedSpan& y) {
    return x.start_ms < y.start_ms;
  });
  // Both ends are searched, since the span that starts last need not end last. At least one kept
  // member has a span, so the extreme starting values are replaced.
  std::int64_t first = std::numeric_limits<std::int64_t>::max();
  std::int64_t last = std::numeric_limits<std::int64_t>::min();
  for (const PromotedSpan& s : spans) {
    first = std::min(first, s.start_ms);
    last = std::max(last, s.end_ms);
  }

  const auto kept_count = static_cast<std::uint32_t>(kept.size());
  // Count and mean cover the kept members only, while seqs and spans also list the earlier
  // segments taken in. The two can therefore differ in size.
  const std::string id = create_cluster(mean, kept_count, first, last);
  // Relies on create_cluster leaving the new cluster at the back of the list.
  Cluster& c = clusters.back();
  // Copied, because both lists are still needed for the event and the outcome, which move them.
  c.seqs = seqs;
  c.spans = spans;
  if (logging_on()) {
    log(fmt::format(
        "[Diarization] candidate_confirmed cluster={} members={} agreement={:.3f} -> new speaker",
        id, kept_count, agreement));
  }
  // The matrix already includes the new cluster, but `sims` was measured before it existed and
  // does not.
  cluster_events.push_back(ClusterEvent{.cluster_id = id,
                                        .seqs = std::move(seqs),
                                        .sims = std::move(sims),
                                        .matrix = centroid_matrix(),
                                        .coherence = report,
                                        .kind = "create",
                                        .members = kept_count,
                                        .merge_threshold = reported_merge_threshold});
  return CandidateOutcome{
      .rule = "candidate_confirmed", .cluster_id = id, .promoted = std::move(spans)};
}

}  // namespace speaker_diarization::clustering
