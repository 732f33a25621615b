// Private to the clusterer's sources: the segment being assigned and the
// candidate step's outcome.
#pragma once
#include <span>
#include <string>
#include <vector>

#include "speaker_diarization/clustering.h"

namespace speaker_diarization::clustering {

struct OnlineClusterer::Segment {
  std::span<const float> embedding;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::span<const Span> spans;
  bool is_short = false;
  bool overlap = false;  // in the overlap window between two speakers

  std::int64_t duration() const { return end_ms > start_ms ? end_ms - start_ms : 0; }
};

struct OnlineClusterer::CandidateOutcome {
  const char* rule = "provisional";  // "provisional", "candidate_merged" or "candidate_confirmed"
  std::string cluster_id;            // merged into or created
  std::vector<PromotedSpan> promoted;
  float sim = 0.0f;  // candidate_merged: candidate-to-cluster similarity
};

// A duration that counts as 0 when negative.
inline std::int64_t span_length(std::int64_t start_ms, std::int64_t end_ms) {
  return end_ms > start_ms ? end_ms - start_ms : 0;
}

}  // namespace speaker_diarization::clustering
