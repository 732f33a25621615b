/*
 * Connects the diarization worker to the running application: records, log lines and the dump
 * folder on one side, speaker embeddings on the other. Both sides read the app handle from a
 * shared slot at each use, so a session may come or go between calls. Without a handle records are
 * dropped, while an embedder whose model is not loaded yet answers with an error.
 */
#include "speaker_diarization/app_publisher.h"

#include <chrono>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/paths.h"
#include "logging/logging.h"

namespace speaker_diarization::worker {
namespace {

// The result is unsigned, so `from` must not be later than `to`; a negative difference would wrap
// to a huge number.
std::uint64_t whole_ms(core::clock::MonoTime from, core::clock::MonoTime to) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

}  // namespace

// Invalid UTF-8 in the record is replaced, because the strict handler would make dump throw.
void AppPublisher::timeline(const nlohmann::json& record) {
  std::optional<AppHandle> handle = copy_handle(*slot_);
  if (!handle.has_value()) return;
  handle->send(timeline_event,
               record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// The text goes in as an argument, not as the format, so the braces of a JSON line are not read as
// placeholders.
void AppPublisher::line(std::string text) { logging::write("{}", text); }

void AppPublisher::after_segment(clustering::OnlineClusterer& clusterer) {
  identity::after_segment(clusterer, *slot_, identity_);
}

std::optional<std::filesystem::path> AppPublisher::dump_dir() {
  std::optional<AppHandle> handle = copy_handle(*slot_);
  if (!handle.has_value() || handle->env == nullptr) return std::nullopt;
  std::optional<std::filesystem::path> cache = core::paths::app_cache_dir(*handle->env);
  if (!cache.has_value()) return std::nullopt;
  return *cache / "diarization";
}

Embedder make_embedder(std::shared_ptr<HandleSlot> slot, SpeakerModel model,
                       const core::clock::Clock& clock) {
  // The clock is kept as a pointer, so it must outlive the returned embedder.
  return [slot = std::move(slot), model = std::move(model),
          clock = &clock](std::span<const float> samples) -> Result<Embedded> {
    if (!model.is_loaded()) {
      std::optional<AppHandle> handle = copy_handle(*slot);
      if (!handle.has_value()) return error("no app handle for model resolution");
      Result<std::string> path = model.find_model_path(*handle);
      if (!path.has_value()) return std::unexpected(std::move(path).error());
      const core::clock::MonoTime load_start = clock->monotonic_now();
      if (Status loaded = model.init(*path); !loaded.has_value()) {
        return std::unexpected(std::move(loaded).error());
      }
      logging::write("[Diarization] model_loaded path={} load_ms={}", *path,
                     whole_ms(load_start, clock->monotonic_now()));
    }
    // Started after any load, so the reported time covers the embedding alone.
    const core::clock::MonoTime start = clock->monotonic_now();
    Result<std::vector<float>> embedding = model.embed(samples);
    if (!embedding.has_value()) return std::unexpected(std::move(embedding).error());
    return Embedded{std::move(*embedding), whole_ms(start, clock->monotonic_now())};
  };
}

}  // namespace speaker_diarization::worker
