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

#include "speaker_diarization/clustering.h"
#include "speaker_diarization/publisher.h"

namespace speaker_diarization::worker {

using ClusterScore = std::pair<std::string, float>;

// A candidate's confirmation checks and one cluster decision, as the clusterer
// reports them.
using CalibrationCoherence = clustering::CoherenceReport;
using CalibrationEvent = clustering::ClusterEvent;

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
