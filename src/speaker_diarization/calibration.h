// The calibration report: per published segment, how the clusterer scored it
// against every cluster ("[DiarizationCalib] segment {...}"), and per cluster
// decision the evidence and checks behind it ("[DiarizationCalib] cluster
// {...}"), so thresholds can be tuned from real meetings. Compact JSON, keys in
// ascending byte order, cosines rounded to three decimals (halves away from
// zero), non-finite values as null.
//
// The inputs below are what the clusterer reports for one segment; the report
// only reads them. Pure: worker thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "speaker_diarization/publisher.h"

namespace speaker_diarization::worker {

using ClusterScore = std::pair<std::string, float>;

struct CalibrationCoherence {
  std::uint32_t core_members = 0;
  std::uint32_t all_members = 0;
  std::uint64_t turns = 0;
  float coherence_min = 0.0f;
  float separation_max = 0.0f;
  bool sustained_run = false;
  bool turns_ok = false;
  bool coherent = false;
  bool separated = false;
};

struct CalibrationEvent {
  std::string kind;        // "merge", "create" or "defer"
  std::string cluster_id;  // empty for "defer"
  std::vector<std::uint64_t> seqs;
  std::uint32_t members = 0;
  std::vector<ClusterScore> sims;
  float merge_threshold = 0.0f;
  std::vector<std::pair<std::pair<std::string, std::string>, float>> matrix;
  std::optional<CalibrationCoherence> coherence;
};

struct CalibrationSegment {
  std::uint64_t seq = 0;
  // Per cluster of the bank, the segment's cosine to each prototype.
  std::vector<std::pair<std::string, std::vector<float>>> bank_sims;
  // Earlier segment number and cosine.
  std::vector<std::pair<std::uint64_t, float>> recent_sims;
  std::vector<CalibrationEvent> events;
};

struct CalibrationAssignment {
  std::string cluster_id;  // empty when unlabelled
  std::string rule;
  std::vector<ClusterScore> scores;  // best first
};

// x rounded to three decimals, halves away from zero, in double.
double round3(float x);

// The two kinds of line, without their prefixes.
std::string segment_json(const CalibrationSegment& diag, const CalibrationAssignment& assignment);
std::string cluster_json(const CalibrationEvent& event, std::uint64_t at_seg);

// Writes the segment line, then one cluster line per event, through `line`.
void publish_calibration(Publisher& publisher, const CalibrationSegment& diag,
                         const CalibrationAssignment& assignment);

}  // namespace speaker_diarization::worker
