/*
 * Connects the worker's abstract clusterer and speaker model to the real ones. OnlineClustererPart
 * owns one clusterer, passes each completed segment to the free publish_segment together with
 * hooks for calibration and dumping, and converts the clusterer's state into the worker's plain
 * statistics types. The speaker model, by contrast, is a set of functions over one process-wide
 * model, so each pipeline has its own clusters but shares the model.
 */
#include "speaker_diarization/pipeline_parts.h"

#include <utility>
#include <vector>

#include "speaker_diarization/app_publisher.h"
#include "speaker_diarization/calibration.h"
#include "speaker_diarization/cluster_bank.h"
#include "speaker_diarization/clustering.h"
#include "speaker_diarization/embedding.h"
#include "speaker_diarization/embedding_dump.h"
#include "speaker_diarization/publication.h"
#include "speaker_diarization/service.h"

namespace speaker_diarization::worker {
namespace {

// The similarities are copied from the diagnostics, which stay with the caller; the events are
// taken by value so they can be moved into the record.
CalibrationSegment calibration_segment(const clustering::SegmentDiag& diag,
                                       std::vector<clustering::ClusterEvent> events) {
  return {.seq = diag.seq,
          .bank_sims = diag.bank_sims,
          .recent_sims = diag.recent_sims,
          .events = std::move(events)};
}

CalibrationAssignment calibration_assignment(const clustering::Assignment& a) {
  return {.cluster_id = a.cluster_id, .rule = a.rule, .scores = a.scores};
}

// Its clusterer lives as long as the object, so voices are remembered from segment to segment and
// forgotten when the part is destroyed.
class OnlineClustererPart final : public Clusterer {
 public:
  void publish_segment(Publisher& publisher, Tally& tally, EmbeddingDump& dump,
                       std::optional<std::int64_t> first_frame_ms,
                       const buffer::CompletedSegment& segment) override {
    const SegmentView view{.embedding = segment.embedding,
                           .spans = segment.spans,
                           .audio = segment.audio,
                           .start_ms = segment.start_ms,
                           .end_ms = segment.end_ms,
                           .members = segment.members};
    SegmentHooks hooks;
    // Needs no captures, because publish_segment passes in everything the calibration record is
    // built from.
    hooks.calibration = [](Publisher& p, const clustering::SegmentDiag& diag,
                           std::vector<clustering::ClusterEvent> events,
                           const clustering::Assignment& a) {
      publish_calibration(p, calibration_segment(diag, std::move(events)),
                          calibration_assignment(a));
    };
    // Captures the locals and parameters by reference, which holds because the hooks are called
    // before publish_segment returns; they must not be stored for later. The view argument is
    // ignored in favour of the full segment, and the meeting is looked up anew for each segment.
    hooks.dump = [&](Publisher& p, std::uint64_t seg_id, const SegmentView&) {
      dump_segment(dump, segment, seg_id, p, current_meeting(), first_frame_ms);
    };
    // The qualifier is required: inside the class, the plain name finds this member function and
    // hides the free one.
    worker::publish_segment(publisher, clusterer_, tally, view, hooks);
  }

  std::uint32_t first_number() const override { return clusterer_.first_number; }
  std::uint32_t next_number() const override { return clusterer_.next_number; }
  // Sets both counters, so after set_numbers(4) first_number() and next_number() both return 4.
  void set_numbers(std::uint32_t n) override {
    clusterer_.first_number = n;
    clusterer_.next_number = n;
  }

  // Builds an independent snapshot; later segments don't change a result already returned.
  ClustererStats stats() const override {
    ClustererStats out;
    for (const clustering::Candidate& candidate : clusterer_.candidates) {
      out.candidate_members.push_back(candidate.count);
    }
    out.cannot_link_pairs = clusterer_.cannot_links.size();
    out.centroid_admitted = clusterer_.centroid_admitted;
    out.centroid_rejected_short = clusterer_.centroid_rejected_short;
    out.centroid_rejected_overlap = clusterer_.centroid_rejected_overlap;
    out.candidate_rejected_overlap = clusterer_.candidate_rejected_overlap;
    // No cluster is filtered out, so merged ones are listed too and can be told apart by
    // merged_into. The dispersion is computed from the bank on every call rather than kept in the
    // cluster.
    for (const clustering::Cluster& cluster : clusterer_.clusters) {
      ClusterSummary summary{.id = cluster.id,
                             .count = cluster.count,
                             .total_ms = cluster.total_ms,
                             .last_end_ms = cluster.last_end_ms,
                             .bank = cluster.bank.size(),
                             .dispersion = clustering::bank_dispersion(cluster.bank),
                             .identity = std::nullopt,
                             .merged_into = cluster.merged_into};
      // An unnamed cluster keeps an empty identity, which differs from a name with a similarity of
      // zero.
      if (cluster.identity.has_value()) {
        summary.identity = {cluster.identity->speaker_name, cluster.identity->similarity};
      }
      out.clusters.push_back(std::move(summary));
    }
    return out;
  }

 private:
  clustering::OnlineClusterer clusterer_;
};

}  // namespace

std::unique_ptr<Clusterer> make_online_clusterer() {
  return std::make_unique<OnlineClustererPart>();
}

// The functions capture nothing and reach the process's model on each call, so copies of the
// returned value all work on the same model. The handle given to find_model_path is ignored.
SpeakerModel diarization_model() {
  return {
      .is_loaded = [] { return embedding::process_model().is_loaded(); },
      .find_model_path = [](const AppHandle&) { return embedding::find_model_path(); },
      .init = [](const std::string& path) { return embedding::init(path); },
      .embed = [](std::span<const float> samples) { return embedding::embed(samples); },
  };
}

}  // namespace speaker_diarization::worker
