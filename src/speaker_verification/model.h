// Finding and loading the speaker model "titanet_large.onnx".
//
// The model lives in the "models" folder of the application's resources
// (resources/models beside the program, or one level up when the program sits
// in bin/). A development build also looks at "models" under the working
// directory and at the source tree's model folder (.deps/models of the
// checkout above the working directory, where tools put models). A missing
// model is an error naming the folders searched and the download script
// (resources/models/download.sh, which installs into .deps/models, or its copy
// in the installed resources/models); the commands that need the model return
// that text.
//
// Any thread; the lookup reads file metadata, the load reads the file and builds
// the session (blocking: run on the blocking pool).
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"
#include "speaker_verification/embedding.h"
#include "speaker_verification/silero_vad/model_path.h"

namespace speaker_verification::model {

using Locator = silero_vad::Locator;

// Every place looked at, best first.
std::vector<std::filesystem::path> model_candidates(const Locator& locator);

// The first candidate that exists, or "Speaker verification model not found. ..."
Result<std::string> get_model_path(const Locator& locator = Locator::current());

// Success at once when `engine` is loaded; else looks the model up and loads it.
Status initialize_if_needed(embedding::SpeakerEmbedding& engine = embedding::process_embedding(),
                            const Locator& locator = Locator::current());

}  // namespace speaker_verification::model
