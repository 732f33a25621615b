// Enrolment: a voice and a typed name become a new person, re-voice the one
// person of that name whose voiceprint is unusable, or are parked until the
// user chooses between merging into an existing person and keeping a separate
// one. Also the merge of one voiceprint into a person and the numbered name
// of a separate person.
//
// The parked enrolment is one process-wide slot behind a mutex. The other
// operations do blocking database work: run them on the blocking pool.
#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "speaker_verification/context.h"
#include "speaker_verification/records.h"

namespace speaker_verification::commands::enrollment {

struct PendingEnrollment {
  std::vector<float> embedding;
  std::string name;
};

void set_pending(PendingEnrollment pending);
std::optional<PendingEnrollment> take_pending();

// The name itself when no active person bears it, else "{} (n)" with the
// first free n from 2 to 9999, else "{} ({uuid})".
std::string next_available_name(std::string_view name, const std::vector<SpeakerInfo>& people);

Result<EnrollOutcome> resolve_enrollment(const Context& context, std::string_view name,
                                         std::span<const float> embedding);
Result<Speaker> create_speaker(const Context& context, std::string_view name,
                               std::span<const float> embedding);
// Adds `voiceprint` as a prototype of person `into_id`; the person reloaded.
Result<Speaker> merge_into(const Context& context, std::span<const float> voiceprint,
                           std::string_view into_id);
// Completes the parked enrolment ("merge" or "separate").
Result<EnrollOutcome> finalize_enrollment(const Context& context, std::string_view decision,
                                          std::optional<std::string> candidate_id);

}  // namespace speaker_verification::commands::enrollment
