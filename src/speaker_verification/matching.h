// The decision of a voice check: an extracted embedding against the stored
// people with the standard matcher (0.75 to match, 0.90 for high confidence),
// as the verification reply; and the diagnostic lines about an extracted
// embedding. Pure apart from log lines; never fails.
#pragma once
#include <span>
#include <vector>

#include "speaker_verification/records.h"

namespace speaker_verification::commands::matching {

VerificationResult verify_embedding(std::span<const float> embedding,
                                    const std::vector<Speaker>& people);

void log_extracted_embedding(std::span<const float> embedding);

// The reply when nobody matched.
VerificationResult no_match();

}  // namespace speaker_verification::commands::matching
