// The one loaded voice-activity model of the process: an ONNX Runtime session
// behind a mutex, shared by every detector, so that inferences from the
// microphone worker, the system-audio capture and the taggers run one at a time.
//
// ModelCell is the cell that holds it. It is filled at most once: the first
// successful load stays for the life of the process; a failed load leaves it
// empty and the next caller loads again. Concurrent first callers wait while one
// of them loads (the load reads the file and builds the session: blocking work,
// never on the main loop). session_cell() is the process's own cell; tests make
// their own.
#pragma once
#include <filesystem>
#include <memory>
#include <mutex>

#include "core/result.h"
#include "platform/onnx/session.h"

namespace speaker_verification::silero_vad {

struct SharedModel {
  std::mutex mutex;  // held for the whole of every inference
  std::unique_ptr<platform::onnx::Session> session;
};

// Reads `path` and builds a session with one intra-op and one inter-op thread
// and no spinning. Errors: "Failed to read Silero VAD model file: {}",
// "Failed to create session builder: {}" (also when the runtime library cannot
// be loaded), the runtime's own text for a refused thread or spinning option,
// "Failed to load Silero VAD ONNX model: {}".
Result<std::shared_ptr<SharedModel>> load_model(const std::filesystem::path& path);

class ModelCell {
 public:
  // The loaded model, or loads it from `path` when the cell is empty.
  Result<std::shared_ptr<SharedModel>> get_or_load(const std::filesystem::path& path);
  // Whether a model is loaded.
  bool filled() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<SharedModel> model_;  // guarded by mutex_
};

// The process-wide cell (SILERO_VAD_SESSION).
ModelCell& session_cell();

}  // namespace speaker_verification::silero_vad
