/*
 * Matches a voice probe against the enrolled people and names one only when the match is clear.
 * identify reads the people and their prints from the database, scores each one and passes the
 * list to decide, which ranks it, applies the thresholds and checks the runner-up. The thresholds
 * depend on whether the scores were normalised by a cohort, so both steps must use the same cohort
 * and stage.
 */
#include "speaker_diarization/identity.h"

#include <algorithm>

#include "logging/logging.h"
#include "speaker_verification/prints.h"

namespace speaker_diarization::identity {
namespace {

namespace sv = speaker_verification;

// With a cohort both limits must hold, so a high z cannot make up for a low cosine; without one z
// is ignored and only the cosine counts.
bool passes(const ScoredPerson& person, bool cohort_loaded) {
  if (cohort_loaded) return person.z >= cohort_min_z && person.cosine >= cohort_min_cosine;
  return person.cosine >= raw_min_cosine;
}

// Whether the scores at `stage` are cohort-normalised: the scoring falls back
// to the raw cosine when the stage it picks holds no vectors, and a z gate on a
// raw cosine would never pass.
bool normalised_at(const std::optional<sv::scoring::Cohort>& cohort, std::uint64_t stage) {
  // Tested before choose_stage, whose result is used to index stages.
  if (!cohort.has_value() || cohort->stages.empty()) return false;
  const std::size_t chosen = sv::scoring::choose_stage(*cohort, static_cast<std::int64_t>(stage));
  return !cohort->stages[chosen].vectors.empty();
}

}  // namespace

IdentifyOutcome decide(std::vector<ScoredPerson> scored, std::uint64_t enrolled,
                       bool cohort_loaded) {
  IdentifyOutcome outcome;
  outcome.enrolled = enrolled;
  if (scored.empty()) return outcome;
  // The ranking below is by z, so the highest cosine may belong to someone other than the top
  // person; best and similarity can therefore differ.
  for (const ScoredPerson& person : scored) outcome.best = std::max(outcome.best, person.cosine);
  // Stable, so people with equal z keep the order in which they were scored.
  std::stable_sort(scored.begin(), scored.end(),
                   [](const ScoredPerson& a, const ScoredPerson& b) { return a.z > b.z; });
  const ScoredPerson& top = scored.front();
  const bool top_passes = passes(top, cohort_loaded);
  if (scored.size() >= 2 && top_passes) {
    const ScoredPerson& runner_up = scored[1];
    // The order comes from z but the margin from the cosine. A passing runner-up with cosine 0.62
    // against a top of 0.60 gives −0.02, which is below any positive margin and so a conflict.
    outcome.conflict =
        passes(runner_up, cohort_loaded) && (top.cosine - runner_up.cosine) < conflict_margin;
  }
  // Without a clear winner speaker stays unset, while the top person's scores are still reported
  // below.
  if (top_passes && !outcome.conflict) outcome.speaker = {top.id, top.name};
  outcome.similarity = top.cosine;
  outcome.z = top.z;
  outcome.high_confidence = true;
  return outcome;
}

Result<IdentifyOutcome> identify(const AppHandle& handle, std::span<const float> probe,
                                 std::uint64_t stage) {
  return identify(handle, probe, stage, sv::scoring::process_cohort());
}

Result<IdentifyOutcome> identify(const AppHandle& handle, std::span<const float> probe,
                                 std::uint64_t stage,
                                 const std::optional<sv::scoring::Cohort>& cohort) {
  BV_ASSIGN_OR_RETURN(auto opened, handle.open());
  BV_ASSIGN_OR_RETURN(const std::vector<sv::prints::SpeakerRow> rows,
                      sv::prints::speaker_rows(opened.connection));
  std::uint64_t enrolled = 0;
  std::vector<ScoredPerson> scored;
  for (const sv::prints::SpeakerRow& row : rows) {
    std::vector<std::vector<float>> prints;
    for (sv::prints::Prototype& prototype : sv::prints::prototypes_of(opened.connection, row)) {
      prints.push_back(std::move(prototype.embedding));
    }
    if (prints.empty()) {
      logging::write(
          "[Speaker Verification] person={} has no usable voiceprint (stale or undecodable); "
          "skipped until re-named",
          row.id);
      continue;
    }
    // Counted before scoring, so a person with prints but no computable score is enrolled yet
    // absent from the ranking.
    ++enrolled;
    const auto score =
        sv::scoring::score_person(probe, prints, static_cast<std::int64_t>(stage), cohort);
    if (!score.has_value()) continue;
    scored.push_back({.id = row.id, .name = row.name, .cosine = score->second, .z = score->first});
  }
  return decide(std::move(scored), enrolled, normalised_at(cohort, stage));
}

}  // namespace speaker_diarization::identity
