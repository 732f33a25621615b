// The speaker matcher: one probe embedding against the stored mean of every
// active person by plain cosine, the best one returned when it reaches the
// match threshold; and the update that folds a confirmed embedding into a
// person's stored mean (a running mean up to the cap, then an exponential
// average). Pure functions; NaN similarities never move ahead in the ranking.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "speaker_verification/records.h"

namespace speaker_verification::matcher {

struct VerificationResult {
  std::string speaker_id;
  std::string speaker_name;
  float similarity = 0;
  bool is_match = false;
  bool is_high_confidence = false;
};

class SpeakerMatcher {
 public:
  float match_threshold = 0.75f;
  float high_confidence_threshold = 0.90f;
  std::uint32_t max_embedding_count = 5;

  std::optional<VerificationResult> find_best_match(std::span<const float> probe,
                                                    const std::vector<Speaker>& people) const;

  static std::pair<std::vector<float>, std::int32_t> update_speaker_embedding(
      std::span<const float> stored, std::int32_t count, std::span<const float> fresh,
      std::uint32_t cap);
};

}  // namespace speaker_verification::matcher
