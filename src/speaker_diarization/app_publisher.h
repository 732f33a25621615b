// The running application's Publisher and embedder for the diarization worker.
//
// AppPublisher sends timeline records as "diarization-timeline" events to the
// interface while a session holds a handle (dropped otherwise), writes lines
// to the detailed log, and names the dump folder: "diarization" in the
// application's cache folder. After each segment it runs the identity step
// (identity_step.h) with the session's handle. It holds the handle slot's lock only to copy the
// handle; the emit happens after.
//
// make_embedder turns the speaker model's operations into the worker's
// Embedder: the model is resolved through the session's handle and loaded on
// the first window ("[Diarization] model_loaded path={} load_ms={}"); a load
// that fails leaves it unloaded, so the next window tries again. Worker
// thread only.
#pragma once
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/result.h"
#include "speaker_diarization/identity_step.h"
#include "speaker_diarization/publisher.h"
#include "speaker_diarization/service.h"
#include "speaker_diarization/worker.h"

namespace speaker_diarization::worker {

inline constexpr std::string_view timeline_event = "diarization-timeline";

class AppPublisher final : public Publisher {
 public:
  explicit AppPublisher(std::shared_ptr<HandleSlot> slot, identity::StepParts identity = {})
      : slot_(std::move(slot)), identity_(std::move(identity)) {}
  void timeline(const nlohmann::json& record) override;
  void line(std::string text) override;
  void after_segment(clustering::OnlineClusterer& clusterer) override;
  std::optional<std::filesystem::path> dump_dir() override;

 private:
  std::shared_ptr<HandleSlot> slot_;
  identity::StepParts identity_;
};

// What the embedder needs of the speaker model (one process-wide session).
struct SpeakerModel {
  std::function<bool()> is_loaded;
  std::function<Result<std::string>(const AppHandle& handle)> find_model_path;
  std::function<Status(const std::string& path)> init;
  std::function<Result<std::vector<float>>(std::span<const float> samples)> embed;
};

Embedder make_embedder(std::shared_ptr<HandleSlot> slot, SpeakerModel model,
                       const core::clock::Clock& clock = core::clock::system_clock());

}  // namespace speaker_diarization::worker
