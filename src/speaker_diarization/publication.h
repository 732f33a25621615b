// Publication of closed speech segments: every segment the diarization worker
// closes passes through publish_segment(), which has the online clusterer
// label it, counts the outcome, hands the diagnostics to calibration and the
// embedding dump, turns what the clusterer decided into "diarization-timeline"
// records (revision records for relabelled speech, then one segment record),
// gathers clean speech per voice for identification and runs the identity step.
//
// All output goes through a Publisher, so the same routine runs in the
// application (events to the web views, lines to the detailed log) and in tests
// (records collected in memory). Records are JSON objects with their keys in
// ascending byte order; rounded numbers keep three decimals (halves away from
// zero) and print in their shortest form with a fraction ("1.0"); values that
// are not finite print as null.
//
// Runs on the diarization worker thread; keeps no state of its own.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "speaker_diarization/clustering.h"
#include "speaker_diarization/publisher.h"

namespace speaker_diarization::worker {

// The worker's running counts of published segments.
struct Tally {
  std::uint64_t segments = 0;
  std::uint64_t short_lt_1_5s = 0;  // end − start ≤ 1499 ms
  std::uint64_t unlabelled = 0;
  std::uint64_t provisional = 0;
  std::map<std::string, std::uint64_t> labels;  // per cluster id; "none" for unlabelled
  std::map<std::string, std::uint64_t> rules;   // per decision rule
};

// A closed segment as publication reads it (borrowed for the call).
struct SegmentView {
  std::span<const float> embedding;
  std::span<const clustering::Span> spans;
  std::span<const float> audio;  // 16 kHz mono
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::uint32_t members = 0;  // embedding windows merged into the segment
};

// What publication hands to the calibration report and the embedding dump;
// either may be left empty.
struct SegmentHooks {
  // Called with the segment's diagnostic and cluster events (both taken from
  // the clusterer) and its assignment, only when the clusterer left a diagnostic.
  std::function<void(Publisher&, const clustering::SegmentDiag&,
                     std::vector<clustering::ClusterEvent>, const clustering::Assignment&)>
      calibration;
  // Called with the segment id (the diagnostic's seq, or 0) for every segment.
  std::function<void(Publisher&, std::uint64_t seg_id, const SegmentView&)> dump;
};

// Labels, counts and publishes one closed segment (see the header comment for
// the order of its records), then runs the publisher's identity step.
void publish_segment(Publisher& publisher, clustering::OnlineClusterer& clusterer, Tally& tally,
                     const SegmentView& segment, const SegmentHooks& hooks = {});

// The record of one closed segment.
nlohmann::json segment_record(const clustering::Assignment& assignment, const SegmentView& segment,
                              std::uint64_t seg_id);

// The record of one span whose label changed after the fact.
nlohmann::json revision_record(const clustering::PromotedSpan& span, const std::string& cluster_id,
                               const std::string& evidence);

// The log-only record of a fold, split or refinement split.
nlohmann::json alias_record(const clustering::AliasEvent& event);

// The compact JSON text of a record, as its log line shows it.
std::string record_text(const nlohmann::json& record);

// `value` rounded to three decimals, halves away from zero, as a JSON number;
// null when it is not finite.
nlohmann::json rounded(float value);

// "R2:0.812 R1:0.455": each id and cosine with three decimals, best first.
std::string scores_text(const std::vector<std::pair<std::string, float>>& scores);

// Samples a cluster's identification buffer holds at most (5 s at 16 kHz).
inline constexpr std::size_t ident_audio_limit = 80'000;
// A cluster with more identification prints than this gathers no more audio.
inline constexpr std::size_t ident_prints_limit = 5;

}  // namespace speaker_diarization::worker
