/*
 * Builds an ordered list of places for the model file and returns the first one that stat can
 * reach. Locator::current captures the process's surroundings, model_candidates turns them into
 * paths with project_root's help, and find_model_path probes those in order, so the order decides
 * which copy wins when several exist.
 */
#include "speaker_verification/silero_vad/model_path.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "speaker/microphone/types.h"

namespace speaker_verification::silero_vad {
namespace fs = std::filesystem;
namespace {

constexpr const char* root_marker = "CMakePresets.json";
constexpr std::size_t listed_candidates = 4;

// The places below a checkout (or below the working directory) where the build
// and setup put the model, best first.
std::vector<fs::path> checkout_places() {
  const fs::path models = fs::path("resources") / "models" / model_file_name;
  return {
      fs::path("build") / "debug" / models,
      fs::path("build") / "release" / models,
      fs::path(".deps") / "models" / model_file_name,
      models,
      fs::path(model_file_name),
  };
}

// Success needs no read permission on the file itself, so a path accepted here can still fail to
// open in load_model.
bool has_metadata(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// A path as a quoted, escaped text, the way a debug listing shows it.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

Locator Locator::current() {
  Locator locator;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (!ec) locator.working_dir = std::move(cwd);
  // Where this link cannot be read, the executable stays absent and model_candidates leaves out
  // the places around it.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) locator.executable = std::move(exe);
  locator.dev_build = speaker::microphone::types::dev_build();
  return locator;
}

std::optional<fs::path> project_root(const fs::path& start) {
  fs::path current = start;
  while (!current.empty()) {
    std::error_code ec;
    // The error_code overload makes a folder that cannot be examined count as one without the
    // marker, instead of throwing.
    if (fs::is_regular_file(current / root_marker, ec)) return current;
    fs::path parent = current.parent_path();
    // The parent of "/" is "/" itself, so this test ends an absolute climb; a relative start runs
    // out to an empty path and ends the loop.
    if (parent == current) break;
    current = std::move(parent);
  }
  return std::nullopt;
}

std::vector<fs::path> model_candidates(const Locator& locator) {
  std::vector<fs::path> candidates;
  if (locator.dev_build) {
    if (locator.working_dir) {
      if (const std::optional<fs::path> root = project_root(*locator.working_dir)) {
        for (const fs::path& place : checkout_places()) candidates.push_back(*root / place);
      }
    }
    // These paths stay relative, so they resolve against the working directory at the time of each
    // use.
    for (const fs::path& place : checkout_places()) candidates.push_back(place);
  }
  if (locator.executable) {
    const fs::path folder = locator.executable->parent_path();
    const fs::path models = fs::path("resources") / "models" / model_file_name;
    candidates.push_back(folder / models);
    // The ".." is not normalised: /opt/app/bin/tool gives
    // /opt/app/bin/../resources/models/silero-vad.onnx.
    candidates.push_back(folder / ".." / models);
  }
  return candidates;
}

Result<std::string> find_model_path(const Locator& locator) {
  const std::vector<fs::path> candidates = model_candidates(locator);
  for (const fs::path& candidate : candidates) {
    if (has_metadata(candidate)) return candidate.string();
  }
  std::vector<std::string> listed;
  // A development build inside a checkout has 5 + 5 places before the executable's, so the four
  // shown all lie below the root. With no candidates the message ends in [].
  for (std::size_t i = 0; i < std::min(candidates.size(), listed_candidates); ++i) {
    listed.push_back(quoted(candidates[i].string()));
  }
  return error(
      fmt::format("Silero VAD model not found. Please download silero-vad.onnx to one of: [{}]",
                  fmt::join(listed, ", ")));
}

}  // namespace speaker_verification::silero_vad
