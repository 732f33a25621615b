// Whether the two speaker models can serve, for the interface's one notice on
// the participants page: speaker separation (the diarization model) and voice
// recognition (the verification model). A model that is not loaded yet is
// looked up and loaded here, so the answer is definite; a file that failed to
// load before is not read again until it changes (the models' own rule).
//
// get_speaker_models_status, the IPC command, runs the check on the blocking
// pool; check_speaker_models is its body, on the models and places given.
//
// JSON: {"speaker_separation": State, "voice_recognition": State}, each State
// {"available": bool, "problem": null | "missing" | "unusable", "detail": null |
// the lookup's or the load's error text}.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

#include "core/env.h"
#include "core/json.h"
#include "core/result.h"
#include "speaker_diarization/embedding.h"
#include "speaker_verification/embedding.h"

namespace speaker_diarization::model_status {

struct ModelState {
  bool available = false;
  std::optional<std::string> problem;  // "missing" or "unusable"
  std::optional<std::string> detail;
  bool operator==(const ModelState&) const = default;
};
constexpr auto json_record(core::json::Tag<ModelState>) {
  using core::json::field;
  return core::json::record<ModelState>(
      "ModelState", {}, field<&ModelState::available>("available"),
      field<&ModelState::problem>("problem"), field<&ModelState::detail>("detail"));
}

struct SpeakerModelsStatus {
  ModelState speaker_separation;
  ModelState voice_recognition;
};
constexpr auto json_record(core::json::Tag<SpeakerModelsStatus>) {
  using core::json::field;
  return core::json::record<SpeakerModelsStatus>(
      "SpeakerModelsStatus", {},
      field<&SpeakerModelsStatus::speaker_separation>("speaker_separation"),
      field<&SpeakerModelsStatus::voice_recognition>("voice_recognition"));
}

// Blocks for the loads (file reads, session creation).
SpeakerModelsStatus check_speaker_models(
    embedding::DiarizationModel& separation,
    speaker_verification::embedding::SpeakerEmbedding& recognition,
    const embedding::Locator& locator, const core::env::Env& env = core::env::system_env());

// The process's models, looked up from the running program.
boost::asio::awaitable<Result<SpeakerModelsStatus>> get_speaker_models_status();

}  // namespace speaker_diarization::model_status
