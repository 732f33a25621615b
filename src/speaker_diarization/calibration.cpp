/*
 * Formats the clusterer's evidence for one segment as JSON lines and passes them to the publisher.
 * One builder describes the segment's scores, the other a single cluster decision, and both send
 * every cosine through the same rounding, so lines can be compared. Nothing is decided here: the
 * pass flags and the order of the scores come in with the data.
 */
#include "speaker_diarization/calibration.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace speaker_diarization::worker {
namespace {

using nlohmann::json;

// JSON has no NaN or infinity, so null is set here explicitly.
json rounded_json(float x) {
  const double r = round3(x);
  if (!std::isfinite(r)) return nullptr;
  return r;
}

json score_pair(const ClusterScore& s) { return json::array({s.first, rounded_json(s.second)}); }

json score_pairs(const std::vector<ClusterScore>& scores) {
  json out = json::array();
  for (const ClusterScore& s : scores) out.push_back(score_pair(s));
  return out;
}

// `ok` comes from the clusterer and is not worked out from `value` and `needs`, so it can disagree
// with the numbers shown when the clusterer ran with other thresholds.
json check(json value, json needs, bool ok) {
  return json{{"value", std::move(value)}, {"needs", std::move(needs)}, {"ok", ok}};
}

}  // namespace

// Widened to double first, so the result prints briefly: the float nearest 0.7 is about
// 0.69999999, which becomes 700 and then 0.7.
double round3(float x) { return std::round(static_cast<double>(x) * 1000.0) / 1000.0; }

// The winner and the runner-up are simply the first two scores, so the caller must pass them
// sorted; a missing one becomes null.
std::string segment_json(const CalibrationSegment& diag, const CalibrationAssignment& assignment) {
  json protos = json::object();
  for (const auto& [id, sims] : diag.bank_sims) {
    json values = json::array();
    for (const float s : sims) values.push_back(rounded_json(s));
    protos[id] = std::move(values);
  }
  json pair = json::array();
  for (const auto& [seq, sim] : diag.recent_sims)
    pair.push_back(json::array({seq, rounded_json(sim)}));
  const json line{
      {"seg_id", diag.seq},
      {"rule", assignment.rule},
      {"cluster", assignment.cluster_id},
      {"win", assignment.scores.empty() ? json(nullptr) : score_pair(assignment.scores[0])},
      {"runner_up",
       assignment.scores.size() < 2 ? json(nullptr) : score_pair(assignment.scores[1])},
      {"protos", std::move(protos)},
      {"pair", std::move(pair)},
  };
  return line.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The key "members" holds the list of segment numbers, while "candidate_members" holds a count.
std::string cluster_json(const CalibrationEvent& event, std::uint64_t at_seg) {
  json matrix = json::array();
  for (const auto& [first, second, sim] : event.matrix) {
    matrix.push_back(json::array({first, second, rounded_json(sim)}));
  }
  // Stays null for events without a coherence report, such as merges.
  json checks = nullptr;
  if (event.coherence.has_value()) {
    const CalibrationCoherence& c = *event.coherence;
    // The thresholds shown are the report's fixed references, not the tuning.
    checks = json{
        {"core_members", c.core_members},
        {"all_members", c.all_members},
        {"turns", check(c.turns, 2, c.turns_ok)},
        {"sustained_run", c.sustained_run},
        {"coherence_min", check(rounded_json(c.coherence_min), 0.7, c.coherent)},
        {"separation_max", check(rounded_json(c.separation_max), 0.6, c.separated)},
    };
  }
  const json line{
      {"event", event.kind},
      {"cluster", event.cluster_id},
      {"at_seg", at_seg},
      {"members", event.seqs},
      {"candidate_members", event.members},
      {"candidate_sims", score_pairs(event.sims)},
      {"merge_threshold", rounded_json(event.merge_threshold)},
      {"matrix", std::move(matrix)},
      {"checks", std::move(checks)},
  };
  return line.dump(-1, ' ', false, json::error_handler_t::replace);
}

// All cluster lines carry this segment's number as at_seg, which ties them to the segment line
// written first.
void publish_calibration(Publisher& publisher, const CalibrationSegment& diag,
                         const CalibrationAssignment& assignment) {
  publisher.line("[DiarizationCalib] segment " + segment_json(diag, assignment));
  for (const CalibrationEvent& event : diag.events) {
    publisher.line("[DiarizationCalib] cluster " + cluster_json(event, diag.seq));
  }
}

}  // namespace speaker_diarization::worker
