/*
 * Reports for each of the two speaker models whether it can be used, loading it on the way if
 * needed. check_speaker_models skips the lookup for a loaded model and otherwise hands the path
 * and a load function to state_of, which turns the first failure into a problem code. The
 * awaitable form runs the same check on a pool thread with the process's own models.
 */
#include "speaker_diarization/model_status.h"

#include "core/blocking_pool.h"
#include "logging/logging.h"
#include "speaker_verification/model.h"

namespace speaker_diarization::model_status {
namespace {

// The load runs only when the lookup gave a path, so "missing" means no file was found and
// "unusable" means one was found but failed to load. The detail carries the error of the step that
// failed.
ModelState state_of(const Result<std::string>& path, const auto& load) {
  if (!path.has_value()) {
    return {.available = false, .problem = "missing", .detail = path.error()};
  }
  const Status loaded = load(*path);
  if (!loaded.has_value()) {
    return {.available = false, .problem = "unusable", .detail = loaded.error()};
  }
  return {.available = true, .problem = std::nullopt, .detail = std::nullopt};
}

}  // namespace

SpeakerModelsStatus check_speaker_models(
    embedding::DiarizationModel& separation,
    speaker_verification::embedding::SpeakerEmbedding& recognition,
    const embedding::Locator& locator, const core::env::Env& env) {
  SpeakerModelsStatus status;
  // A model already in memory is available whatever the lookup would say now, so the disk is not
  // consulted for it.
  status.speaker_separation =
      separation.is_loaded()
          ? ModelState{.available = true, .problem = std::nullopt, .detail = std::nullopt}
          : state_of(embedding::find_model_path(locator, env),
                     [&](const std::string& path) { return separation.init(path); });
  status.voice_recognition =
      recognition.is_loaded()
          ? ModelState{.available = true, .problem = std::nullopt, .detail = std::nullopt}
          : state_of(speaker_verification::model::get_model_path(locator),
                     [&](const std::string& path) { return recognition.init(path); });
  // The pairs hold pointers into status, so the loop reads the states just filled in without
  // copying them.
  for (const auto& [name, state] : {std::pair{"speaker_separation", &status.speaker_separation},
                                    std::pair{"voice_recognition", &status.voice_recognition}}) {
    if (!state->available) {
      logging::write("[Diarization] model_unavailable part={} problem={} detail={}", name,
                     state->problem.value_or(""), state->detail.value_or(""));
    }
  }
  return status;
}

boost::asio::awaitable<Result<SpeakerModelsStatus>> get_speaker_models_status() {
  // Captures nothing: the process's models and the locator are fetched when the check runs, on the
  // pool thread.
  auto check = [] {
    return check_speaker_models(embedding::process_model(),
                                speaker_verification::embedding::process_embedding(),
                                embedding::Locator::current());
  };
  co_return co_await core::async::run_blocking(
      std::move(check), core::async::join_error_prefix("get_speaker_models_status"));
}

}  // namespace speaker_diarization::model_status
