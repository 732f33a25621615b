// Naming diarization voices after known people: the pooled identification
// print of a voice is scored against every known person's voiceprint
// prototypes (cohort-normalised when the reference voice set is loaded, raw
// cosine otherwise) and the best-scored person is named when they pass the
// gate and nobody else is as close.
//
// Gate: with a cohort (one whose stage for the probe holds vectors), z >= 3.5 and cosine >= 0.70;
// without one, cosine >= 0.90. Conflict: the runner-up by z passes the gate too and the top's
// cosine leads it by less than 0.05.
//
// Blocking database I/O (one connection per call): the diarization worker.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "speaker_diarization/service.h"
#include "speaker_verification/scoring.h"

namespace speaker_diarization::identity {

inline constexpr float cohort_min_z = 3.5f;
inline constexpr float cohort_min_cosine = 0.70f;
inline constexpr float raw_min_cosine = 0.90f;
inline constexpr float conflict_margin = 0.05f;

struct IdentifyOutcome {
  std::optional<std::pair<std::string, std::string>> speaker;  // id, name
  float similarity = 0.0f;
  float z = 0.0f;
  bool high_confidence = false;
  std::uint64_t enrolled = 0;
  float best = 0.0f;
  bool conflict = false;
};

// One known person with their score against the probe.
struct ScoredPerson {
  std::string id;
  std::string name;
  float cosine = 0.0f;
  float z = 0.0f;
};

// The decision over the scored people, given in the order the people were
// read (the order breaks ties of z).
IdentifyOutcome decide(std::vector<ScoredPerson> scored, std::uint64_t enrolled,
                       bool cohort_loaded);

// Reads the signed-in user's people, scores them against `probe` at `stage`
// (1, 3 or 6) and decides. The first form uses the process cohort.
Result<IdentifyOutcome> identify(const AppHandle& handle, std::span<const float> probe,
                                 std::uint64_t stage);
Result<IdentifyOutcome> identify(
    const AppHandle& handle, std::span<const float> probe, std::uint64_t stage,
    const std::optional<speaker_verification::scoring::Cohort>& cohort);

}  // namespace speaker_diarization::identity
