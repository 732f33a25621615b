/*
 * Turns a locator into an ordered list of possible model paths, takes the first one that exists
 * and hands it to the embedding engine. The engine's `init` is reached only after the lookup has
 * succeeded, so a missing file comes back as the lookup's error with no load attempted.
 */
#include "speaker_verification/model.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/stat.h>

namespace speaker_verification::model {
namespace fs = std::filesystem;

std::vector<fs::path> model_candidates(const Locator& locator) {
  std::vector<fs::path> candidates;
  const fs::path in_models = fs::path("models") / embedding::model_file_name;
  if (locator.executable) {
    const fs::path folder = locator.executable->parent_path();
    // For a program at /opt/app/bin/prog this gives /opt/app/bin/resources/models first, then
    // /opt/app/bin/../resources/models, which is the layout with the program in bin/.
    candidates.push_back(folder / "resources" / in_models);
    candidates.push_back(folder / ".." / "resources" / in_models);
  }
  if (locator.dev_build) {
    candidates.push_back(in_models);
    if (locator.working_dir) {
      if (const auto root = silero_vad::project_root(*locator.working_dir)) {
        candidates.push_back(*root / ".deps" / in_models);
      }
    }
  }
  return candidates;
}

Result<std::string> get_model_path(const Locator& locator) {
  const std::vector<fs::path> candidates = model::model_candidates(locator);
  std::vector<std::string> folders;
  for (const fs::path& candidate : candidates) {
    struct stat st {};
    // stat follows symbolic links, so a link whose target is gone counts as absent and the search
    // moves on.
    if (::stat(candidate.c_str(), &st) == 0) return candidate.string();
    folders.push_back(fmt::format("\"{}\"", candidate.parent_path().string()));
  }
  return error(fmt::format(
      "Speaker verification model not found. Searched: [{}]. Download {} with the script "
      "resources/models/download.sh of the source tree (it installs into .deps/models), or "
      "with download.sh in the installed resources/models folder.",
      fmt::join(folders, ", "), embedding::model_file_name));
}

Status initialize_if_needed(embedding::SpeakerEmbedding& engine, const Locator& locator) {
  if (engine.is_loaded()) return {};
  BV_ASSIGN_OR_RETURN(std::string path, get_model_path(locator));
  return engine.init(path);
}

}  // namespace speaker_verification::model
