// The speaker-embedding model of diarization: finds the model file, loads one
// ONNX Runtime session lazily, recognises the model family from the model's
// inputs, builds that family's features and picks the embedding output.
//
// Families: CAM++ ("campplus.onnx", the default; one input named "x", fed the
// Povey-window filterbank as [1, T, 80]), WeSpeaker (one input named "feats",
// the Hamming-window filterbank) and TitaNet ("titanet_large.onnx", the
// verification model's file; any other inputs, fed the verification model's
// mel features as [1, 80, T], plus the frame count when it has a second input).
// The family follows the file that loaded, not the request: a CAM++ request
// that fell back to the TitaNet file runs as TitaNet.
//
// The model is looked for in the install's resources folder (resources/models
// beside the program, or one level up); a development build also looks in
// "models" under the working directory and in the checkout's .deps/models.
//
// Threads: the diarization worker calls init() and embed(); the session and
// its family are set once per DiarizationModel and kept, and each inference
// holds the model's mutex. Errors are the display texts the worker logs.
#pragma once
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/env.h"
#include "core/result.h"
#include "platform/onnx/failed_load.h"
#include "speaker_diarization/cosine.h"
#include "speaker_verification/silero_vad/model_path.h"

namespace speaker_diarization::embedding {

enum class ModelKind { Campplus = 0, TitaNet = 1, WeSpeaker = 2 };

inline constexpr std::string_view model_variable = "BRISVALE_DIARIZATION_MODEL";
inline constexpr const char* campplus_file = "campplus.onnx";
inline constexpr const char* titanet_file = "titanet_large.onnx";

// "Campplus", "TitaNet" or "WeSpeaker".
const char* printed_name(ModelKind kind);

// TitaNet when BRISVALE_DIARIZATION_MODEL, trimmed, is "titanet" in any ASCII
// case; Campplus otherwise (never WeSpeaker).
ModelKind kind_from_env(const core::env::Env& env = core::env::system_env());

// What the model search starts from (the program, the working directory and
// whether this is a development build).
using Locator = speaker_verification::silero_vad::Locator;

// Every place looked at for `file`, best first.
std::vector<std::filesystem::path> candidates(const Locator& locator, std::string_view file);

// The first candidate whose metadata can be read, or nothing.
std::optional<std::filesystem::path> locate(const Locator& locator, std::string_view file);

// The model file for the requested family. CAM++ falls back to the TitaNet file
// (and logs it); missing: "Diarization model {} not found; expected it beside
// the verification model" with the requested file name.
Result<std::string> find_model_path(const Locator& locator = Locator::current(),
                                    const core::env::Env& env = core::env::system_env());

// One loaded diarization model (the process keeps one: process_model()).
class DiarizationModel {
 public:
  DiarizationModel();
  ~DiarizationModel();
  DiarizationModel(const DiarizationModel&) = delete;
  DiarizationModel& operator=(const DiarizationModel&) = delete;

  // Loads `path` unless a model is loaded already (then succeeds at once). A
  // file that failed to load is not read again until it changes: the same
  // unchanged file answers the same error at once.
  Status init(const std::string& path);
  bool is_loaded() const;
  // The family recognised at the load; nothing before it.
  std::optional<ModelKind> kind() const;

  // The embedding of 16 kHz samples: every element of the chosen output, in
  // order, not normalised.
  Result<std::vector<float>> embed(std::span<const float> samples);

 private:
  struct Loaded;
  std::shared_ptr<const Loaded> loaded() const;

  mutable std::mutex cell_mutex_;
  std::shared_ptr<const Loaded> loaded_;  // guarded by cell_mutex_; set once
  std::mutex run_mutex_;                  // held for each inference
  platform::onnx::FailedLoad failed_;     // the file that last failed to load
};

// The process's model (SESSION and ACTIVE_KIND).
DiarizationModel& process_model();

// process_model().init(path) and process_model().embed(samples).
Status init(const std::string& path);
Result<std::vector<float>> embed(std::span<const float> samples);

}  // namespace speaker_diarization::embedding
