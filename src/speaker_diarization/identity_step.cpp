/*
 * Works through the clusters whose speech buffer is full, turning each buffer into a print and, at
 * certain print counts, into a decision about who is speaking. after_segment drives the loop:
 * next_full picks a cluster, extract embeds its audio, the clusterer pools the new print with the
 * earlier ones, and identify_cluster acts on the pooled result. The clusterer holds the state that
 * lasts between calls (buffers, prints, names). After the audio is taken, clusters are reached by
 * id rather than through the first pointer. Failures are logged and leave the cluster as it was
 * named before.
 */
#include "speaker_diarization/identity_step.h"

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "logging/logging.h"
#include "speaker_diarization/clustering.h"
#include "speaker_diarization/identity.h"
#include "speaker_diarization/links.h"
#include "speaker_verification/cluster_voiceprints.h"
#include "speaker_verification/prints.h"

namespace speaker_diarization::identity {
namespace {

namespace sv = speaker_verification;

// The first cluster with a full buffer that still collects prints.
clustering::Cluster* next_full(clustering::OnlineClusterer& clusterer) {
  for (clustering::Cluster& cluster : clusterer.clusters) {
    // Both limits matter: a cluster that already has six prints is passed over even when its
    // buffer holds 80,000 samples, otherwise the loop in after_segment would go on collecting
    // prints past the last stage.
    if (cluster.ident_prints.size() < max_prints && cluster.ident_audio.size() >= print_samples) {
      return &cluster;
    }
  }
  return nullptr;
}

// The model is loaded on the first call that finds it unloaded, so a load error reaches the caller
// in the same form as an extraction error.
Result<std::vector<float>> extract(const StepParts& parts, std::span<const float> samples) {
  sv::embedding::SpeakerEmbedding& engine =
      parts.engine != nullptr ? *parts.engine : sv::embedding::process_embedding();
  if (!engine.is_loaded()) {
    const sv::model::Locator locator =
        parts.locator ? parts.locator() : sv::model::Locator::current();
    BV_TRY(sv::model::initialize_if_needed(engine, locator));
  }
  return engine.extract_from_samples(samples);
}

// Returns a reference, so the optional that parts.cohort refers to has to outlive the scoring done
// with it.
const std::optional<sv::scoring::Cohort>& cohort_of(const StepParts& parts) {
  return parts.cohort ? parts.cohort() : sv::scoring::process_cohort();
}

// Requires outcome.speaker to be set, since it is dereferenced unchecked; identify_cluster calls
// this only after its no-match branch has returned.
std::string identity_payload(const std::string& cluster_id, const IdentifyOutcome& outcome) {
  const nlohmann::json payload{{"cluster_id", cluster_id},
                               {"high_confidence", true},
                               {"similarity", outcome.similarity},
                               {"speaker_id", outcome.speaker->first},
                               {"speaker_name", outcome.speaker->second}};
  // With the default handler, dump throws on a name that is not valid UTF-8; replace writes a
  // substitute character instead, so the event still goes out.
  return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Identification of one cluster's pooled print at `stage` and what follows.
void identify_cluster(clustering::OnlineClusterer& clusterer, const AppHandle& handle,
                      const StepParts& parts, const std::string& id, std::uint64_t stage,
                      const std::vector<float>& pooled, core::clock::MonoTime started) {
  // The stage is the number of pooled prints, each made from 5 s of speech, so stage 3 stands for
  // 15,000 ms.
  const std::int64_t clean_ms = static_cast<std::int64_t>(stage) * 5000;
  Result<IdentifyOutcome> result = identify(handle, pooled, stage, cohort_of(parts));
  if (!result.has_value()) {
    logging::write("[Diarization] identify_failed cluster={} err={}", id, result.error());
    return;
  }
  const IdentifyOutcome& outcome = *result;
  // Read once, so that staging, linking and adapting below all refer to the same meeting even if
  // the current one changes during the database work.
  const std::optional<std::string> meeting = current_meeting();
  const auto took_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(handle.clock->monotonic_now() - started)
          .count();
  if (!outcome.speaker.has_value()) {
    logging::write(
        "[Diarization] identify_no_match cluster={} stage={} best={:.3f} z={:.2f} conflict={} "
        "enrolled={} clean_ms={} took_ms={} -> stays anonymous",
        id, stage, outcome.best, outcome.z, outcome.conflict, outcome.enrolled, clean_ms, took_ms);
    if (meeting.has_value()) {
      sv::cluster_voiceprints::stage_cluster_voiceprint(handle, *meeting, id, pooled, clean_ms);
    } else {
      logging::write("[Diarization] stage_skipped cluster={} reason=no_current_meeting", id);
    }
    return;
  }
  const std::string& person = outcome.speaker->first;
  // A cluster that is no longer found counts as having no name. The identity is copied, so the
  // checks below don't depend on the cluster staying in place.
  const clustering::Cluster* cluster = clusterer.find(id);
  const std::optional<clustering::ClusterIdentity> current =
      cluster != nullptr ? cluster->identity : std::nullopt;
  const bool confirmed = current.has_value() && current->speaker_id == person;
  logging::write(
      "[Diarization] identify_match cluster={} stage={} sim={:.3f} z={:.2f} enrolled={} "
      "clean_ms={} took_ms={} confirmed={}",
      id, stage, outcome.similarity, outcome.z, outcome.enrolled, clean_ms, took_ms, confirmed);
  // The first name wins. A later match with another person sends no event, writes no link and
  // adapts no prototypes, so that person's voiceprints are not mixed with a disputed voice.
  if (current.has_value() && !confirmed) {
    logging::write("[Diarization] identify_disagrees cluster={} stage={} -> keeps first name", id,
                   stage);
    return;
  }
  // Runs for the first match only: set_identity at the end makes a later match with the same
  // person count as confirmed, which skips this block. The event doesn't depend on a meeting, but
  // the link and the removal of the staged print do.
  if (!current.has_value()) {
    handle.send(identity_event, identity_payload(id, outcome));
    if (meeting.has_value()) {
      links::link_or_queue(handle, *meeting, person, id);
      sv::cluster_voiceprints::unstage_cluster_voiceprint(handle, *meeting, id);
    }
    clusterer.set_identity(id, {.speaker_id = person,
                                .speaker_name = outcome.speaker->second,
                                .similarity = outcome.similarity,
                                .z = outcome.z,
                                .high_confidence = true});
  }
  // Reached by a first match as well as a confirming one, but only with all six prints pooled,
  // which is 30,000 ms of speech.
  if (stage == max_prints) {
    sv::prints::adapt_after_match(handle, person, pooled, clean_ms, meeting);
  }
}

}  // namespace

void after_segment(clustering::OnlineClusterer& clusterer, HandleSlot& slot,
                   const StepParts& parts) {
  while (clustering::Cluster* cluster = next_full(clusterer)) {
    // Moving the audio out empties the buffer, which is what lets the loop end: the same cluster
    // can't be picked again until new speech fills it. The audio is used up even if a later step
    // fails.
    const std::vector<float> samples = std::exchange(cluster->ident_audio, {});
    const std::string id = cluster->id;
    std::optional<AppHandle> handle = copy_handle(slot);
    if (!handle.has_value()) return;
    const core::clock::MonoTime started = handle->clock->monotonic_now();
    Result<std::vector<float>> print = extract(parts, samples);
    // Ends the whole scan, not just this round; other clusters with full buffers keep their audio
    // until the next call.
    if (!print.has_value()) {
      logging::write("[Diarization] identify_embed_failed cluster={} err={}", id, print.error());
      return;
    }
    auto pushed = clusterer.push_ident_print(id, std::move(*print));
    if (!pushed.has_value()) continue;
    const auto& [stage, pooled] = *pushed;
    // Prints two, four and five only join the pool; they trigger no database work.
    if (stage != 1 && stage != 3 && stage != max_prints) continue;
    const clustering::Cluster* current = clusterer.find(id);
    // A cluster named at one print is skipped at three but identified again at six, because that
    // last match is what adapts the person's prototypes.
    if (current != nullptr && current->identity.has_value() && stage < max_prints) continue;
    identify_cluster(clusterer, *handle, parts, id, stage, pooled, started);
  }
}

}  // namespace speaker_diarization::identity
