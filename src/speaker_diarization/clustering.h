// The online speaker clusterer of one diarization pipeline: turns the closed
// speech segments of a session, one at a time and in time order, into voice
// labels (R1, R2, ...) without revisiting audio.
//
// A segment joins the best cluster when its centroid cosine reaches JOIN (a
// short segment also needs a clear lead over the runner-up); otherwise it goes
// to a pool of at most 4 candidates, which merge into a cluster or are
// confirmed as a new one once their members agree (candidates.cpp). Clusters
// that keep sounding alike are folded into an older one after three joins in a
// row and split again after six joins apart; every 30 s of segment time a
// refinement pass splits a cluster that has absorbed a second voice
// (refinement.cpp). At most 8 clusters are ever made.
//
// State is bounded: banks of 12, 8 recent embeddings, 40 retro segments, 4
// candidates and 4000 window embeddings (the smallest seq evicted first,
// window_store.h); per cluster, refinement remembers the cosines of up to 512
// windows (window_cosines.h, about 1.4 MB each).
//
// Single-threaded: the clusterer belongs to the diarization worker thread and
// is plain owned state. Its fields are public for the worker's statistics and
// publication, which read them, take `segment_diag`, `cluster_events` and
// `alias_events` (moving them out) and fill a cluster's `ident_audio`; every
// other change goes through the operations below. Nothing here fails.
//
//   OnlineClusterer clusterer;
//   Assignment a = clusterer.assign(embedding, start_ms, end_ms, spans);
//   auto events = std::exchange(clusterer.alias_events, {});
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "speaker_diarization/cluster_bank.h"
#include "speaker_diarization/window_cosines.h"
#include "speaker_diarization/window_store.h"

namespace speaker_diarization::clustering {

// A speech span (start ms, end ms), end exclusive, on the audio clock.
using Span = std::pair<std::int64_t, std::int64_t>;

inline constexpr std::size_t max_clusters = 8;
inline constexpr std::size_t recent_capacity = 8;
inline constexpr std::size_t retro_capacity = 40;
inline constexpr std::size_t window_embeddings_capacity = 4000;
inline constexpr std::size_t candidate_pool_capacity = 4;
inline constexpr std::size_t ident_audio_capacity = 80'000;

// One labelled segment inside a cluster, also the record of relabelled speech.
struct PromotedSpan {
  std::vector<Span> spans;
  std::uint64_t seq = 0;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  float sim = 0.0f;     // best cluster similarity when assigned
  float margin = 0.0f;  // gap to the runner-up then (1.0 without one)

  bool operator==(const PromotedSpan&) const = default;
};

// A segment that got no confident label, kept for later promotion.
struct RetroSegment {
  std::vector<Span> spans;
  std::uint64_t seq = 0;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  float sim = 0.0f;  // best score, 0 with no clusters
  float margin = 0.0f;
  Embedding embedding;
};

// Diagnostics of one segment, computed before it changes anything.
struct SegmentDiag {
  std::vector<std::pair<std::string, std::vector<float>>>
      bank_sims;                                             // per cluster, per bank member
  std::vector<std::pair<std::uint64_t, float>> recent_sims;  // per recent entry, oldest first
  std::uint64_t seq = 0;
};

// The confirmation checks of a candidate.
struct CoherenceReport {
  std::uint64_t core_members = 0;
  std::uint64_t all_members = 0;
  std::uint64_t turns = 0;
  float coherence_min = 0.0f;
  float separation_max = 0.0f;
  bool sustained_run = false;
  bool turns_ok = false;
  bool coherent = false;
  bool separated = false;
};

// What the candidate step did with a candidate: "merge", "create" or "defer".
struct ClusterEvent {
  std::string cluster_id;  // empty for "defer"
  std::vector<std::uint64_t> seqs;
  std::vector<std::pair<std::string, float>> sims;  // candidate centroid against every cluster
  std::vector<std::tuple<std::string, std::string, float>> matrix;  // empty for "defer"
  std::optional<CoherenceReport> coherence;                         // none for "merge"
  std::string kind;
  std::uint32_t members = 0;
  float merge_threshold = 0.7f;  // always 0.7, whatever MERGE is tuned to
};

// A fold, split or refinement split: `from`'s speech now carries `label`.
struct AliasEvent {
  std::string from;
  std::string to;
  std::vector<PromotedSpan> members;
  std::string label;
  std::string kind;  // "fold", "split" or "refine_split"
  std::uint32_t version = 0;
  float sim = 0.0f;
  std::uint32_t streak = 0;
};

// The result of assign().
struct Assignment {
  std::string cluster_id;                  // canonical id; empty: unlabelled
  std::vector<std::string> ambiguous_ids;  // the two canonical ids of an overlap window
  std::vector<PromotedSpan> promoted;      // earlier speech relabelled into the cluster
  std::vector<std::pair<std::string, float>>
      scores;  // every cluster's own id and cosine, best first
  const char* rule =
      "unlabelled";  // "join", "provisional", "candidate_merged", "candidate_confirmed",
                     // "carry_over", "closer_other", "unlabelled" or "margin_gate"
  float sim = 0.0f;
  float margin = 1.0f;
  bool created = false;
  bool ambiguous = false;
  bool acoustic_overlap = false;  // always false as returned here
  bool provisional = false;
};

// The known person a cluster is named after (set by the identity step).
struct ClusterIdentity {
  std::string speaker_id;
  std::string speaker_name;
  float similarity = 0.0f;
  float z = 0.0f;
  bool high_confidence = true;
};

struct Cluster {
  std::string id;  // "R" and the cluster number
  Embedding centroid;
  std::vector<Embedding> bank;
  std::vector<float> ident_audio;  // 16 kHz samples for identification, room for 80,000
  std::vector<Embedding> ident_prints;
  std::vector<std::uint64_t> seqs;
  std::vector<PromotedSpan> spans;
  std::optional<ClusterIdentity> identity;
  std::optional<std::pair<std::string, std::uint32_t>> merged_into;  // target id, alias version
  std::int64_t total_ms = 0;
  std::int64_t last_end_ms = 0;
  std::uint32_t count = 0;
};

// One segment that counts as evidence for a candidate.
struct MemberEvidence {
  Embedding embedding;
  std::uint64_t seq = 0;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
};

// A tentative voice gathering segments no cluster took.
struct Candidate {
  Embedding centroid;  // running mean of the members (not normalised)
  std::vector<std::uint64_t> seqs;
  std::vector<MemberEvidence> members;
  std::vector<PromotedSpan> spans;
  std::int64_t first_start_ms = 0;
  std::int64_t last_end_ms = 0;
  std::uint32_t count = 0;
};

class OnlineClusterer {
 public:
  OnlineClusterer();

  // Labels one closed segment; called once per segment in time order. Leaves
  // `segment_diag` set, `cluster_events` refilled and maybe new `alias_events`.
  Assignment assign(std::span<const float> embedding, std::int64_t start_ms, std::int64_t end_ms,
                    std::span<const Span> spans);

  // Replaces the identity of the cluster whose own id is `cluster_id`; an
  // unknown id discards it.
  void set_identity(std::string_view cluster_id, ClusterIdentity identity);

  // Appends `print` to the cluster's prints and returns their number and
  // normalised sum (prints of another length than the first are skipped; the
  // sum stays unnormalised when its norm is 1e-10 or less). Unknown id: nothing.
  std::optional<std::pair<std::uint64_t, Embedding>> push_ident_print(std::string_view cluster_id,
                                                                      Embedding print);

  // Follows `merged_into` at most 8 hops; an unknown or unmerged id is its own canonical id.
  std::string canonical(std::string_view id) const;

  // (id i, id j, cosine of their centroids) for every pair i < j in list order.
  std::vector<std::tuple<std::string, std::string, float>> centroid_matrix() const;

  // Appends cluster "R{next_number}" with the unit-normalised embedding as its
  // centroid and only bank member; returns its id.
  std::string create_cluster(std::span<const float> embedding, std::uint32_t count,
                             std::int64_t start_ms, std::int64_t end_ms);

  // The cluster whose own id is `id`, or nothing.
  const Cluster* find(std::string_view id) const;
  Cluster* find(std::string_view id);

  // Clusters without `merged_into`.
  std::size_t active_clusters() const;

  std::vector<Cluster> clusters;
  std::vector<Candidate> candidates;
  std::deque<std::pair<std::uint64_t, Embedding>> recent;
  std::vector<ClusterEvent> cluster_events;
  std::vector<AliasEvent> alias_events;
  std::deque<RetroSegment> retro;
  std::optional<std::string> last_label;
  std::int64_t last_label_end_ms = 0;
  std::optional<SegmentDiag> segment_diag;
  WindowStore window_embeddings{window_embeddings_capacity};
  std::map<std::string, std::pair<std::uint32_t, std::uint32_t>, std::less<>> alias_streaks;
  std::set<std::pair<std::string, std::string>> cannot_links;
  std::uint64_t centroid_admitted = 0;
  std::uint64_t centroid_rejected_short = 0;
  std::uint64_t centroid_rejected_overlap = 0;
  std::uint64_t candidate_rejected_overlap = 0;
  std::uint64_t next_seq = 1;
  std::uint64_t current_seq = 0;
  std::int64_t last_refine_ms = 0;
  std::uint32_t next_number = 1;
  std::uint32_t first_number = 1;
  std::uint32_t alias_version = 0;
  bool margin_gated = false;

  // Test seam: when set, receives every log line instead of the detailed log.
  std::function<void(const std::string&)> log_sink;

 private:
  struct Segment;
  struct CandidateOutcome;

  Assignment assign_inner(const Segment& segment);
  void join(std::size_t index, const Segment& segment, float best_sim, float gap);
  void apply_alias_rules(std::size_t index);
  CandidateOutcome candidate_step(const Segment& segment, float s0, float gap);
  CandidateOutcome confirm(std::size_t pool_index, const std::vector<std::size_t>& kept,
                           const Embedding& mean, const Segment& segment, float agreement,
                           std::vector<std::pair<std::string, float>> sims, CoherenceReport report);
  void refine(std::int64_t end_ms);
  void refine_cluster(std::size_t index, std::int64_t end_ms);
  struct WindowIndex;
  WindowIndex& window_index(std::size_t index);
  void log(std::string line) const;
  bool logging_on() const;

  // Per cluster id, the cosines of its windows known from earlier refinement passes.
  std::map<std::string, WindowCosines, std::less<>> window_cosines_;

  // Per cluster id, the positions of its spans that are refinement windows
  // (long, with a stored embedding), in span order. A pass looks only at the
  // spans added since the one before, as long as the spans were only
  // appended to and the store only grew at the top and lost from the bottom;
  // anything else rebuilds it.
  struct WindowIndex {
    struct Window {
      std::size_t span = 0;  // position in the cluster's spans
      std::uint64_t seq = 0;
      std::uint64_t stored = 0;  // where the store held it last (WindowStore::find_at)
    };
    std::vector<Window> windows;
    std::size_t spans_seen = 0;
    std::uint64_t last_seq = 0;  // the seq of span spans_seen − 1
    std::uint64_t generation = 0;
    std::uint64_t smallest = 0;  // the store's smallest seq when last pruned
    bool settled = false;        // false: rebuild at the next pass
  };
  std::map<std::string, WindowIndex, std::less<>> window_index_;
};

}  // namespace speaker_diarization::clustering
