// Where the voice-activity model "silero-vad.onnx" is looked for, and the
// search that picks the first place holding it.
//
// An installed program keeps the model in its resources folder, beside the
// executable or one level up (resources/models/silero-vad.onnx, or
// ../resources/models/silero-vad.onnx when the executable sits in bin/). The
// build tree has the same shape: build/<preset>/resources/models is filled from
// .deps/models, where tools/setup.sh puts the file. Only a development build
// also looks from the working directory: first below the checkout's root (the
// nearest folder upwards holding CMakePresets.json), then relative to the
// working directory itself. A release build never reads a model from wherever
// it happens to be started.
//
// Any thread; reads file metadata only; nothing is cached between calls.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace speaker_verification::silero_vad {

// The model's file name.
inline constexpr const char* model_file_name = "silero-vad.onnx";

// What the search starts from. current() reads the running process.
struct Locator {
  std::optional<std::filesystem::path> working_dir;  // absent when unreadable
  std::optional<std::filesystem::path> executable;   // absent when unknown
  bool dev_build = false;                            // working-directory places count

  static Locator current();
};

// The checkout root above `start` (inclusive): the nearest folder holding
// CMakePresets.json, or nothing.
std::optional<std::filesystem::path> project_root(const std::filesystem::path& start);

// Every place looked at, best first.
std::vector<std::filesystem::path> model_candidates(const Locator& locator);

// find_model_path: the first candidate whose metadata can be read, as text, or
// "Silero VAD model not found. Please download silero-vad.onnx to one of: "
// followed by the first four candidates as ["a", "b", ...].
Result<std::string> find_model_path(const Locator& locator);

}  // namespace speaker_verification::silero_vad
