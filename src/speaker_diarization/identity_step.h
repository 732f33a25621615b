// The identity step that runs after every published segment: the first
// cluster holding 5 s of clean speech (and fewer than six prints) gets a new
// identification print from the speaker-verification model; at one, three and
// six prints the pooled print is identified against the known people. A match
// names the cluster once ("diarization-identity"), links the voice to the
// person in the current meeting and removes its staged voiceprint; a match at
// six prints adapts the person's prototypes. A voice left unnamed has its
// pooled print staged in the current meeting. The scan repeats until no
// cluster has a full buffer.
//
// The step loads the verification model itself before its first extraction,
// so voices get named even when no verification command has loaded it yet.
//
// Worker thread only; blocks it for the extraction and the database work.
#pragma once
#include <functional>
#include <optional>

#include "speaker_diarization/service.h"
#include "speaker_verification/embedding.h"
#include "speaker_verification/model.h"
#include "speaker_verification/scoring.h"

namespace speaker_diarization::clustering {
class OnlineClusterer;
}  // namespace speaker_diarization::clustering

namespace speaker_diarization::identity {

inline constexpr std::size_t print_samples = 80'000;
inline constexpr std::size_t max_prints = 6;
inline constexpr std::string_view identity_event = "diarization-identity";

struct StepParts {
  // The extractor and where its model is looked up when it is not loaded yet.
  speaker_verification::embedding::SpeakerEmbedding* engine = nullptr;  // null: the process's
  std::function<speaker_verification::model::Locator()> locator;  // empty: the running process
  // The cohort to score with; empty: the process cohort.
  std::function<const std::optional<speaker_verification::scoring::Cohort>&()> cohort;
};

void after_segment(clustering::OnlineClusterer& clusterer, HandleSlot& slot,
                   const StepParts& parts = {});

}  // namespace speaker_diarization::identity
