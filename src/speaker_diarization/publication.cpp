/*
 * Assigns each segment to a voice and publishes what follows from it as JSON records.
 * publish_segment runs the clusterer, updates the tally, then drains the diagnostics and events
 * the clusterer left behind, so they are reported with the segment that caused them. Corrections
 * to earlier spans go out before the segment's own record. Last, the segment's audio is added to
 * its cluster's identification buffer and the publisher's after_segment is called.
 */
#include "speaker_diarization/publication.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <utility>

namespace speaker_diarization::worker {

using clustering::Assignment;
using clustering::Span;

namespace {

// Compared with <=, so a segment of 1,499 ms counts as short and one of 1,500 ms does not.
constexpr std::int64_t short_segment_ms = 1499;

nlohmann::json spans_json(std::span<const Span> spans) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& [start, end] : spans) out.push_back(nlohmann::json::array({start, end}));
  return out;
}

// The order of the tests sets the precedence: a missing cluster id outranks ambiguity, which
// outranks a provisional label.
const char* segment_kind(const Assignment& a) {
  if (a.cluster_id.empty()) return "unlabelled";
  if (a.ambiguous) return "ambiguous";
  if (a.provisional) return "provisional";
  return "speaker";
}

// The text line has to come first, because the record is moved into the timeline.
void send(Publisher& publisher, nlohmann::json record) {
  publisher.line("[Diarization] " + record_text(record));
  publisher.timeline(std::move(record));
}

// Takes audio only from firm assignments, since speech of an uncertain voice would blur the print
// later made from this buffer.
void gather_ident_audio(clustering::OnlineClusterer& clusterer, const Assignment& a,
                        std::span<const float> audio) {
  if (a.ambiguous || a.provisional || a.cluster_id.empty()) return;
  clustering::Cluster* c = clusterer.find(a.cluster_id);
  if (c == nullptr) return;
  if (c->ident_prints.size() > ident_prints_limit || c->ident_audio.size() >= ident_audio_limit) {
    return;
  }
  // The check above guarantees free room, so the unsigned subtraction can't wrap. With room for
  // 16,000 samples and a segment of 40,000, the last 16,000 are taken; a shorter segment is taken
  // whole.
  const std::size_t take = std::min(ident_audio_limit - c->ident_audio.size(), audio.size());
  const auto tail = audio.subspan(audio.size() - take);
  c->ident_audio.insert(c->ident_audio.end(), tail.begin(), tail.end());
}

}  // namespace

// JSON has no NaN or infinity, so these become null. The value is widened to double before
// scaling, so 0.0625 gives 62.5, then 63, and is written as 0.063.
nlohmann::json rounded(float value) {
  if (!std::isfinite(value)) return nullptr;
  // std::round rounds halves away from zero.
  return std::round(static_cast<double>(value) * 1000.0) / 1000.0;
}

// Produces text such as "R1:0.812 R2:0.430", in the order given, or an empty string when there are
// no scores.
std::string scores_text(const std::vector<std::pair<std::string, float>>& scores) {
  std::string out;
  for (const auto& [id, sim] : scores) {
    if (!out.empty()) out += ' ';
    out += fmt::format("{}:{:.3f}", id, sim);
  }
  return out;
}

// Dumps with the strict default, which throws if a string in the record is not valid UTF-8.
std::string record_text(const nlohmann::json& record) { return record.dump(); }

// The "ambiguous" key holds the list of competing ids, while the fact that the segment is
// ambiguous shows in "kind".
nlohmann::json segment_record(const Assignment& a, const SegmentView& segment,
                              std::uint64_t seg_id) {
  nlohmann::json r = nlohmann::json::object();
  r["seg_id"] = seg_id;
  r["start_ms"] = segment.start_ms;
  r["end_ms"] = segment.end_ms;
  r["cluster_id"] = a.cluster_id;
  r["sim"] = rounded(a.sim);
  r["margin"] = rounded(a.margin);
  r["created"] = a.created;
  r["provisional"] = a.provisional;
  r["kind"] = segment_kind(a);
  r["ambiguous"] = a.ambiguous_ids;
  r["acoustic_overlap"] = a.acoustic_overlap;
  r["members"] = segment.members;
  r["rule"] = a.rule;
  r["spans"] = spans_json(segment.spans);
  r["scores"] = scores_text(a.scores);
  return r;
}

// Describes an earlier span under its new label. It carries no seg_id and is marked by "revision";
// kind and provisional are fixed, because a revised span counts as settled.
nlohmann::json revision_record(const clustering::PromotedSpan& span, const std::string& cluster_id,
                               const std::string& evidence) {
  nlohmann::json r = nlohmann::json::object();
  r["start_ms"] = span.start_ms;
  r["end_ms"] = span.end_ms;
  r["cluster_id"] = cluster_id;
  r["sim"] = rounded(span.sim);
  r["margin"] = rounded(span.margin);
  r["provisional"] = false;
  r["kind"] = "speaker";
  r["ambiguous"] = nlohmann::json::array();
  r["acoustic_overlap"] = false;
  r["revision"] = true;
  r["evidence"] = evidence;
  r["spans"] = spans_json(span.spans);
  return r;
}

// Gives only the number of affected windows; publish_segment sends the windows themselves as
// separate revision records.
nlohmann::json alias_record(const clustering::AliasEvent& event) {
  nlohmann::json r = nlohmann::json::object();
  r["action"] = event.kind;
  r["from"] = event.from;
  r["to"] = event.to;
  r["label"] = event.label;
  r["version"] = event.version;
  r["similarity"] = rounded(event.sim);
  r["streak"] = event.streak;
  r["windows"] = event.members.size();
  return r;
}

void publish_segment(Publisher& publisher, clustering::OnlineClusterer& clusterer, Tally& tally,
                     const SegmentView& segment, const SegmentHooks& hooks) {
  const Assignment a =
      clusterer.assign(segment.embedding, segment.start_ms, segment.end_ms, segment.spans);

  ++tally.segments;
  if (segment.end_ms - segment.start_ms <= short_segment_ms) ++tally.short_lt_1_5s;
  if (a.cluster_id.empty()) ++tally.unlabelled;
  if (a.provisional) ++tally.provisional;
  ++tally.labels[a.cluster_id.empty() ? "none" : a.cluster_id];
  ++tally.rules[a.rule];

  std::uint64_t seg_id = 0;
  // Exchanging with nullopt takes the diagnostics and clears them, so they can't be reported again
  // with the next segment. Without diagnostics seg_id stays 0 and the cluster events are left in
  // place.
  if (std::optional<clustering::SegmentDiag> diag =
          std::exchange(clusterer.segment_diag, std::nullopt)) {
    seg_id = diag->seq;
    std::vector<clustering::ClusterEvent> events = std::exchange(clusterer.cluster_events, {});
    if (hooks.calibration) hooks.calibration(publisher, *diag, std::move(events), a);
  }

  if (hooks.dump) hooks.dump(publisher, seg_id, segment);

  // Spans held back until now receive this segment's cluster id, with the rule that decided it as
  // evidence.
  for (const clustering::PromotedSpan& span : a.promoted) {
    send(publisher, revision_record(span, a.cluster_id, a.rule));
  }

  const std::vector<clustering::AliasEvent> aliases = std::exchange(clusterer.alias_events, {});
  for (const clustering::AliasEvent& event : aliases) {
    publisher.line("[DiarizationAlias] " + record_text(alias_record(event)));
    // The version keeps successive changes of the same kind apart: version 2 ends the evidence in
    // "_v2".
    const std::string evidence = fmt::format("alias_{}_v{}", event.kind, event.version);
    for (const clustering::PromotedSpan& member : event.members) {
      send(publisher, revision_record(member, event.label, evidence));
    }
  }

  send(publisher, segment_record(a, segment, seg_id));
  // Has to precede after_segment, so that whatever runs there sees a buffer that already includes
  // this segment's speech.
  gather_ident_audio(clusterer, a, segment.audio);
  publisher.after_segment(clusterer);
}

}  // namespace speaker_diarization::worker
