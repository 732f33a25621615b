// Where the diarization worker's output goes: timeline records for the
// interface, log lines, the identity step after each segment and the folder of
// embedding dumps. The application's implementation emits events and writes the
// detailed log; tests collect in memory. Called on the worker thread only.
#pragma once
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace speaker_diarization::clustering {
class OnlineClusterer;
}  // namespace speaker_diarization::clustering

namespace speaker_diarization::worker {

class Publisher {
 public:
  virtual ~Publisher() = default;
  // Delivers one "diarization-timeline" record to the interface.
  virtual void timeline(const nlohmann::json& record) = 0;
  // Writes one log line.
  virtual void line(std::string text) = 0;
  // Runs the identity step on the clusterer after a segment is published;
  // nothing by default.
  virtual void after_segment(clustering::OnlineClusterer& /*clusterer*/) {}
  // The folder for embedding dumps, if any; it is not created here.
  virtual std::optional<std::filesystem::path> dump_dir() = 0;
};

}  // namespace speaker_diarization::worker
