/*
 * Labels a stream of speech segments by comparing each embedding with the centroids of the
 * clusters known so far. assign takes diagnostics, lets assign_inner decide between joining a
 * cluster and the candidate step, then resolves aliases, settles short uncertain segments from the
 * last firm label and files the segment for later use. A join may change the centroid and then
 * runs the alias rules, which fold a cluster into an earlier one or split it off again. Folded
 * clusters stay in the list and keep being scored, so ids pass through canonical before they are
 * returned or compared as speakers.
 */
#include "speaker_diarization/clustering.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "logging/logging.h"
#include "speaker_diarization/cluster_tune.h"
#include "speaker_diarization/cosine.h"
#include "speaker_diarization/detail/clustering_internal.h"
#include "speaker_diarization/detail/vector_sums.h"

namespace speaker_diarization::clustering {

using embedding::cosine_similarity;

namespace {

constexpr std::int64_t short_segment_ms = 1500;
// Higher than the short limit: a segment of 1500 to 1999 ms can still update a centroid but is not
// put in window_embeddings.
constexpr std::int64_t window_embedding_min_ms = 2000;
constexpr std::int64_t recent_label_window_ms = 600;
constexpr float closer_other_lead = 0.15f;
constexpr std::int64_t refine_interval_ms = 30'000;
constexpr std::uint32_t fold_streak = 3;
constexpr std::uint32_t split_streak = 6;
constexpr int canonical_hops = 8;

}  // namespace

OnlineClusterer::OnlineClusterer() = default;

bool OnlineClusterer::logging_on() const { return log_sink || logging::enabled(); }

void OnlineClusterer::log(std::string line) const {
  if (log_sink) {
    log_sink(line);
  } else {
    logging::write("{}", line);
  }
}

const Cluster* OnlineClusterer::find(std::string_view id) const {
  for (const Cluster& c : clusters) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

Cluster* OnlineClusterer::find(std::string_view id) {
  for (Cluster& c : clusters) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

std::size_t OnlineClusterer::active_clusters() const {
  return static_cast<std::size_t>(std::count_if(clusters.begin(), clusters.end(),
                                                [](const Cluster& c) { return !c.merged_into; }));
}

// Follows merged_into links to the cluster that now stands for `id`. An unknown id comes back
// unchanged, and the hop limit ends the walk even if links were to form a loop.
std::string OnlineClusterer::canonical(std::string_view id) const {
  std::string current(id);
  for (int hop = 0; hop < canonical_hops; ++hop) {
    const Cluster* c = find(current);
    if (c == nullptr || !c->merged_into) break;
    current = c->merged_into->first;
  }
  return current;
}

// Lists each unordered pair once, folded clusters included: three clusters give three entries.
std::vector<std::tuple<std::string, std::string, float>> OnlineClusterer::centroid_matrix() const {
  std::vector<std::tuple<std::string, std::string, float>> out;
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    for (std::size_t j = i + 1; j < clusters.size(); ++j) {
      out.emplace_back(clusters[i].id, clusters[j].id,
                       cosine_similarity(clusters[i].centroid, clusters[j].centroid));
    }
  }
  return out;
}

std::string OnlineClusterer::create_cluster(std::span<const float> embedding, std::uint32_t count,
                                            std::int64_t start_ms, std::int64_t end_ms) {
  Cluster c;
  c.id = fmt::format("R{}", next_number);
  ++next_number;
  c.centroid = unit_normalised(embedding);
  // The centroid is already unit length, so it serves as the first bank member and the two agree
  // from the start.
  c.bank.push_back(c.centroid);
  c.count = count;
  c.total_ms = span_length(start_ms, end_ms);
  c.last_end_ms = end_ms;
  c.ident_audio.reserve(ident_audio_capacity);
  clusters.push_back(std::move(c));
  return clusters.back().id;
}

void OnlineClusterer::set_identity(std::string_view cluster_id, ClusterIdentity identity) {
  if (Cluster* c = find(cluster_id)) c->identity = std::move(identity);
}

// Stores the print and returns the number held with the normalised sum of those as wide as the
// first one. Nothing is stored or returned for an unknown cluster.
std::optional<std::pair<std::uint64_t, Embedding>> OnlineClusterer::push_ident_print(
    std::string_view cluster_id, Embedding print) {
  Cluster* c = find(cluster_id);
  if (c == nullptr) return std::nullopt;
  c->ident_prints.push_back(std::move(print));
  const std::size_t width = c->ident_prints.front().size();
  Embedding sum(width, 0.0f);
  for (const Embedding& p : c->ident_prints) {
    if (p.size() != width) continue;
    for (std::size_t i = 0; i < width; ++i) sum[i] += p[i];
  }
  float squares = 0.0f;
  for (const float x : sum) squares += x * x;
  const float norm = std::sqrt(squares);
  // A sum that nearly cancels out is returned undivided, which avoids dividing by a norm at or
  // near zero.
  if (norm > 1e-10f) {
    for (float& x : sum) x /= norm;
  }
  return std::pair{static_cast<std::uint64_t>(c->ident_prints.size()), std::move(sum)};
}

// The sequence number is taken first because join and the lists below record it. Both `embedding`
// and `spans` are views of the caller's memory, so whatever outlives the call is copied.
Assignment OnlineClusterer::assign(std::span<const float> embedding, std::int64_t start_ms,
                                   std::int64_t end_ms, std::span<const Span> spans) {
  current_seq = next_seq;
  ++next_seq;

  // The segment's cosine to every bank member and recent embedding, its own
  // squared norm computed once (the values of cosine_similarity).
  // Four vectors of the segment's length at a time.
  const float own_square = detail::dot(embedding, embedding);
  std::vector<const Embedding*> others;
  const auto cosines_to = [&](std::vector<float>& out) {
    out.resize(others.size());
    std::size_t k = 0;
    const auto fits = [&](std::size_t i) { return others[i]->size() == embedding.size(); };
    for (; k + 4 <= others.size() && !embedding.empty(); k += 4) {
      // One odd length ends the grouped pass; the loop below finishes from this same k, so no
      // entry is skipped or scored twice.
      if (!fits(k) || !fits(k + 1) || !fits(k + 2) || !fits(k + 3)) break;
      const auto d = detail::dot_and_square4(
          embedding,
          {others[k]->data(), others[k + 1]->data(), others[k + 2]->data(), others[k + 3]->data()});
      for (std::size_t j = 0; j < 4; ++j) {
        out[k + j] = detail::cosine_from(d[j].ab, own_square, d[j].bb);
      }
    }
    for (; k < others.size(); ++k) {
      // Vectors that cannot be compared score 0, which keeps `out` aligned with `others`.
      if (!fits(k) || embedding.empty()) {
        out[k] = 0.0f;
        continue;
      }
      const detail::DotAndSquare d = detail::dot_and_square(embedding, *others[k]);
      out[k] = detail::cosine_from(d.ab, own_square, d.bb);
    }
  };
  SegmentDiag diag;
  diag.seq = current_seq;
  // Taken before assign_inner, so the similarities describe the banks as they were before this
  // segment could alter them.
  for (const Cluster& c : clusters) {
    others.clear();
    for (const Embedding& member : c.bank) others.push_back(&member);
    std::vector<float> sims;
    cosines_to(sims);
    diag.bank_sims.emplace_back(c.id, std::move(sims));
  }
  others.clear();
  for (const auto& entry : recent) others.push_back(&entry.second);
  std::vector<float> recent_cosines;
  cosines_to(recent_cosines);
  diag.recent_sims.reserve(recent.size());
  for (std::size_t i = 0; i < recent.size(); ++i) {
    diag.recent_sims.emplace_back(recent[i].first, recent_cosines[i]);
  }
  segment_diag = std::move(diag);
  cluster_events.clear();

  Segment segment{.embedding = embedding, .start_ms = start_ms, .end_ms = end_ms, .spans = spans};
  // A negative duration counts as 0, which is short.
  segment.is_short = segment.duration() < short_segment_ms;

  Assignment a = assign_inner(segment);

  // Added only after recent_sims was filled, so a segment is not listed as similar to itself.
  recent.emplace_back(current_seq, Embedding(embedding.begin(), embedding.end()));
  while (recent.size() > recent_capacity) recent.pop_front();

  // The join may just have folded the chosen cluster: a segment that joined R3 is returned as R1
  // if R3 now points to R1.
  if (!a.cluster_id.empty()) a.cluster_id = canonical(a.cluster_id);

  std::vector<std::string> distinct;
  for (const std::string& id : a.ambiguous_ids) {
    std::string c = canonical(id);
    if (std::find(distinct.begin(), distinct.end(), c) == distinct.end()) distinct.push_back(c);
  }
  // Two ids that resolve to the same cluster are one speaker, so the segment is no longer
  // ambiguous.
  if (distinct.size() < 2) {
    a.ambiguous_ids.clear();
    a.ambiguous = false;
  } else {
    a.ambiguous_ids = std::move(distinct);
  }

  // The lead over the best score of a different speaker, or 1 when there is none. With R1 at 0.80,
  // R3 folded into R1 at 0.78 and R2 at 0.60, R3 is passed over and the margin is 0.20.
  a.margin = 1.0f;
  if (!a.scores.empty()) {
    const std::string first = canonical(a.scores.front().first);
    for (std::size_t i = 1; i < a.scores.size(); ++i) {
      if (canonical(a.scores[i].first) != first) {
        a.margin = a.scores.front().second - a.scores[i].second;
        break;
      }
    }
  }

  if (segment.is_short && a.provisional) {
    // The gap runs from the end of the last firmly labelled segment; a start before that end gives
    // a negative gap and also qualifies.
    if (last_label && start_ms - last_label_end_ms < recent_label_window_ms) {
      float looked_up = 0.0f;
      for (const auto& [id, sim] : a.scores) {
        if (id == *last_label) {
          looked_up = sim;
          break;
        }
      }
      // The last label is kept unless another speaker leads it by 0.15. If the last label scores
      // 0.40 and another 0.58, the lead of 0.18 wins; against 0.50 the lead is 0.08 and the label
      // carries over. A last label absent from the scores counts as 0.
      if (!a.scores.empty() && canonical(a.scores.front().first) != *last_label &&
          a.scores.front().second - looked_up >= closer_other_lead) {
        // cluster_id already holds the best cluster, set by assign_inner for a provisional result.
        a.rule = "closer_other";
      } else {
        a.cluster_id = *last_label;
        a.rule = "carry_over";
      }
    } else {
      a.cluster_id.clear();
      a.rule = margin_gated ? "margin_gate" : "unlabelled";
    }
  }

  // A carried-over label is still provisional and does not move last_label_end_ms. A run of short
  // segments therefore cannot stretch a label beyond 600 ms after the last firm one.
  if (!a.provisional && !a.cluster_id.empty()) {
    last_label = a.cluster_id;
    last_label_end_ms = end_ms;
  } else {
    retro.push_back(RetroSegment{
        .spans = {spans.begin(), spans.end()},
        .seq = current_seq,
        .start_ms = start_ms,
        .end_ms = end_ms,
        .sim = a.scores.empty() ? 0.0f : a.scores.front().second,
        .margin = a.margin,
        .embedding = Embedding(embedding.begin(), embedding.end()),
    });
    while (retro.size() > retro_capacity) retro.pop_front();
  }

  if (!a.provisional && segment.duration() >= window_embedding_min_ms && !a.cluster_id.empty()) {
    window_embeddings.put(current_seq, embedding);
  }

  // Measured in segment time, not wall-clock time. A REFINE override below 0.5 turns the pass off.
  // It runs last, so what it changes does not reach the assignment returned by this call.
  if (tune("REFINE", 1.0f) >= 0.5f && end_ms - last_refine_ms >= refine_interval_ms) {
    last_refine_ms = end_ms;
    refine(end_ms);
  }
  return a;
}

Assignment OnlineClusterer::assign_inner(const Segment& input) {
  // A copy, because the overlap flag set below must reach join and candidate_step while the input
  // stays const.
  Segment segment = input;
  Assignment a;

  std::vector<std::pair<std::size_t, float>> ranked;
  ranked.reserve(clusters.size());
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    ranked.emplace_back(i, cosine_similarity(segment.embedding, clusters[i].centroid));
  }
  // Stable, so clusters with equal similarity keep their list order and the result is repeatable.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& x, const auto& y) { return x.second > y.second; });
  for (const auto& [index, sim] : ranked) a.scores.emplace_back(clusters[index].id, sim);

  const bool has_best = !ranked.empty();
  const float best_sim = has_best ? ranked.front().second : 0.0f;
  // An index into `ranked`, not into `clusters`. Aliases of the best cluster are passed over,
  // otherwise a folded twin would shrink the gap and make a clear match look doubtful.
  std::optional<std::size_t> runner_up;
  if (has_best) {
    const std::string best_canonical = canonical(clusters[ranked.front().first].id);
    for (std::size_t i = 1; i < ranked.size(); ++i) {
      if (canonical(clusters[ranked[i].first].id) != best_canonical) {
        runner_up = i;
        break;
      }
    }
  }
  const float gap = runner_up ? best_sim - ranked[*runner_up].second : 1.0f;

  // Two speakers both close to the segment suggest overlapping speech. With the defaults, 0.66
  // against 0.58 qualifies: the runner-up reaches 0.55 and the gap of 0.08 is under 0.12.
  if (runner_up && ranked[*runner_up].second >= tune("OVSIM", 0.55f) &&
      gap < tune("OVMARGIN", 0.12f)) {
    const std::string& best_id = clusters[ranked.front().first].id;
    const std::string& runner_id = clusters[ranked[*runner_up].first].id;
    // Ordered by text so that a pair is stored in one form, whichever of the two ranks first;
    // "R10" sorts before "R2".
    auto pair = best_id < runner_id ? std::pair{best_id, runner_id} : std::pair{runner_id, best_id};
    // The insert must stay left of the && so that the link is recorded with logging off; its
    // result limits the log to new pairs.
    if (cannot_links.insert(pair).second && logging_on()) {
      log(fmt::format("[Diarization] cannot_link_recorded pair={}+{} reason=overlap_window",
                      pair.first, pair.second));
    }
    segment.overlap = true;
    a.ambiguous_ids = {best_id, runner_id};
    a.ambiguous = true;
  }

  // A short segment needs a clear lead as well as a good score. With no other speaker the gap is
  // 1, so at the default margin it is not refused.
  const bool refused = segment.is_short && gap < tune("MARGIN", 0.15f);
  // Remembers that only the margin stopped the join; assign reads it to choose between
  // "margin_gate" and "unlabelled".
  margin_gated = refused && best_sim >= tune("JOIN", 0.60f);

  if (!refused && has_best && best_sim >= tune("JOIN", 0.60f)) {
    join(ranked.front().first, segment, best_sim, gap);
    a.cluster_id = clusters[ranked.front().first].id;
    a.rule = "join";
    a.sim = best_sim;
    return a;
  }

  CandidateOutcome outcome = candidate_step(segment, best_sim, gap);
  a.rule = outcome.rule;
  a.sim = best_sim;
  if (std::string_view(outcome.rule) == "provisional") {
    // A tentative label only: assign may replace or clear it when the segment is short.
    a.cluster_id = has_best ? clusters[ranked.front().first].id : std::string();
    a.provisional = true;
  } else {
    a.cluster_id = std::move(outcome.cluster_id);
    a.promoted = std::move(outcome.promoted);
    if (std::string_view(outcome.rule) == "candidate_merged") a.sim = outcome.sim;
    a.created = std::string_view(outcome.rule) == "candidate_confirmed";
  }
  return a;
}

// Records the segment on the cluster in every case, but lets only a long, non-overlapping one
// touch the bank, since mixed or brief speech would pull the centroid off its speaker.
void OnlineClusterer::join(std::size_t index, const Segment& segment, float best_sim, float gap) {
  Cluster& c = clusters[index];
  if (segment.overlap) {
    ++centroid_rejected_overlap;
  } else if (segment.is_short) {
    ++centroid_rejected_short;
  } else {
    ++centroid_admitted;
    bank_insert(c.bank, segment.embedding);
    // Derived from the whole bank, because the insert may have replaced a member or dropped the
    // newcomer.
    c.centroid = derive_centroid(c.bank);
    ++c.count;
  }
  c.last_end_ms = segment.end_ms;
  c.total_ms += segment.duration();
  c.seqs.push_back(current_seq);
  c.spans.push_back(PromotedSpan{.spans = {segment.spans.begin(), segment.spans.end()},
                                 .seq = current_seq,
                                 .start_ms = segment.start_ms,
                                 .end_ms = segment.end_ms,
                                 .sim = best_sim,
                                 .margin = gap});
  // Must come last: the rules compare the updated centroid, and their events copy c.spans, which
  // should include this segment.
  apply_alias_rules(index);
}

// Runs once per join and looks only at the joined cluster. Folding takes three joins in a row at
// or above the merge threshold, splitting six in a row below it, so a similarity hovering near the
// threshold does not flip the alias back and forth.
void OnlineClusterer::apply_alias_rules(std::size_t index) {
  const float merge = tune("MERGE", 0.70f);
  auto& [fold, split] = alias_streaks[clusters[index].id];
  Cluster& c = clusters[index];
  if (!c.merged_into) {
    std::optional<std::size_t> target;
    float target_sim = 0.0f;
    // Only earlier, unfolded clusters are candidates, so a fold points to a lower index and cannot
    // form a loop. The first one that reaches the threshold is taken, even if a later one is
    // closer.
    for (std::size_t i = 0; i < index; ++i) {
      if (clusters[i].merged_into) continue;
      const float sim = cosine_similarity(clusters[i].centroid, c.centroid);
      if (sim >= merge) {
        target = i;
        target_sim = sim;
        break;
      }
    }
    if (!target) {
      // A single join without a match starts the count again.
      fold = 0;
      return;
    }
    if (++fold < fold_streak) return;
    fold = 0;
    split = 0;
    ++alias_version;
    const std::string& to = clusters[*target].id;
    c.merged_into = std::pair{to, alias_version};
    if (logging_on()) {
      log(fmt::format("[Diarization] alias_fold from={} to={} version={}", c.id, to,
                      alias_version));
    }
    alias_events.push_back(AliasEvent{.from = c.id,
                                      .to = to,
                                      .members = c.spans,
                                      .label = canonical(to),
                                      .kind = "fold",
                                      .version = alias_version,
                                      .sim = target_sim,
                                      .streak = fold_streak});
    return;
  }
  // Copied, not referenced: the reset below destroys the stored pair while the log and the event
  // still need the id.
  const std::string to = c.merged_into->first;
  const Cluster* target = find(to);
  if (target == nullptr) return;
  // Compares with the direct target of the fold, even if that one has since been folded further.
  const float sim = cosine_similarity(c.centroid, target->centroid);
  if (sim >= merge) {
    split = 0;
    return;
  }
  if (++split < split_streak) return;
  fold = 0;
  split = 0;
  ++alias_version;
  // From here canonical returns the cluster's own id again, which is why the event's label is
  // c.id.
  c.merged_into.reset();
  if (logging_on()) {
    log(fmt::format("[Diarization] alias_split from={} to={} version={}", c.id, to, alias_version));
  }
  alias_events.push_back(AliasEvent{.from = c.id,
                                    .to = to,
                                    .members = c.spans,
                                    .label = c.id,
                                    .kind = "split",
                                    .version = alias_version,
                                    .sim = sim,
                                    .streak = split_streak});
}

}  // namespace speaker_diarization::clustering
