/*
 * Checks where the model file is looked for, in which order, and what is reported when it is
 * nowhere. The tests build small folder trees in a temporary folder and describe the program's
 * surroundings with a Locator. model_candidates() turns that into an ordered list,
 * find_model_path() returns the first entry that exists or an error naming places, and
 * project_root() supplies the checkout folder.
 */
#include "speaker_verification/silero_vad/model_path.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"

namespace speaker_verification::silero_vad {
namespace {
namespace fs = std::filesystem;
using test_support::TempDir;

TEST(silero_model_path, candidates_follow_the_build_layout) {
  TempDir dir;
  const fs::path root = dir.path() / "checkout";
  fs::create_directories(root / "src" / "speaker");
  test_support::write_file(root / "CMakePresets.json", "{}");
  // A sub-folder's own CMakeLists.txt is not the root.
  test_support::write_file(root / "src" / "CMakeLists.txt", "");
  // Neither this program nor a model file is created: the candidates are listed without regard to
  // what exists.
  const fs::path exe = root / "build" / "debug" / "brisvale";

  struct Case {
    std::string label;
    Locator locator;
    std::vector<fs::path> expected;
  };
  // Order is part of the expectation, since the search stops at the first hit.
  const std::vector<fs::path> below_root = {
      root / "build/debug/resources/models/silero-vad.onnx",
      root / "build/release/resources/models/silero-vad.onnx",
      root / ".deps/models/silero-vad.onnx",
      root / "resources/models/silero-vad.onnx",
      root / "silero-vad.onnx",
  };
  // The same five places as relative paths. They resolve against the process's current folder, not
  // the locator's working_dir, and are listed even when no checkout is found.
  const std::vector<fs::path> below_cwd = {
      "build/debug/resources/models/silero-vad.onnx",
      "build/release/resources/models/silero-vad.onnx",
      ".deps/models/silero-vad.onnx",
      "resources/models/silero-vad.onnx",
      "silero-vad.onnx",
  };
  // The ".." stays in the path. Path equality compares element by element, so a normalised
  // build/resources would not match.
  const std::vector<fs::path> beside_exe = {
      root / "build/debug/resources/models/silero-vad.onnx",
      root / "build/debug/../resources/models/silero-vad.onnx",
  };
  // Repeats are kept: inside the checkout, build/debug/resources/models/silero-vad.onnx comes up
  // both below the root and beside the executable.
  const auto joined = [](std::vector<std::vector<fs::path>> parts) {
    std::vector<fs::path> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  const Case cases[] = {
      {"release: only the installed resources",
       {.working_dir = root / "src" / "speaker", .executable = exe, .dev_build = false},
       beside_exe},
      {"development inside the checkout",
       {.working_dir = root / "src" / "speaker", .executable = exe, .dev_build = true},
       joined({below_root, below_cwd, beside_exe})},
      {"development outside any checkout",
       {.working_dir = dir.path(), .executable = exe, .dev_build = true},
       joined({below_cwd, beside_exe})},
      {"no working directory, no executable", {.dev_build = true}, below_cwd},
      {"release without an executable path", {.working_dir = root}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(model_candidates(c.locator), c.expected);
  }
}

TEST(silero_model_path, takes_the_first_place_that_exists) {
  TempDir dir;
  const fs::path exe = dir.path() / "bin" / "brisvale";
  const fs::path beside = dir.path() / "bin/resources/models/silero-vad.onnx";
  const fs::path above = dir.path() / "resources/models/silero-vad.onnx";
  const Locator locator{.executable = exe};

  fs::create_directories(above.parent_path());
  // The bin folder must exist although the program does not: the system can't resolve
  // bin/../resources through a missing folder.
  fs::create_directories(exe.parent_path());
  test_support::write_file(above, "model");
  EXPECT_EQ(find_model_path(locator),
            (dir.path() / "bin/../resources/models/silero-vad.onnx").string());

  // Any entry counts, a folder too: the load reports what is wrong with it.
  fs::create_directories(beside);
  // Both places exist now, and the one beside the executable comes before the one above it.
  EXPECT_EQ(find_model_path(locator), beside.string());
}

TEST(silero_model_path, not_found_lists_the_first_four_places) {
  TempDir dir;
  // The quotes in the folder name make the error message show its escaping.
  const fs::path root = dir.path() / "a \"quoted\" checkout";
  fs::create_directories(root);
  test_support::write_file(root / "CMakePresets.json", "{}");
  // The working-directory places are relative: the process runs in the folder
  // the locator names, so no copy of the model around a real checkout is found.
  const fs::path previous = fs::current_path();
  fs::current_path(root);
  // Restores the process-wide current folder on every way out of the test. It is declared after
  // `dir`, so it is destroyed first and the process has left the temporary folder by the time
  // `dir` goes.
  struct Back {
    fs::path to;
    ~Back() { fs::current_path(to); }
  } back{previous};
  // This locator yields twelve candidates, five below the root, five relative and two beside the
  // executable, but the message names the first four only.
  const Locator dev{.working_dir = root, .executable = root / "brisvale", .dev_build = true};
  const std::string escaped = std::string(dir.path().string()) + "/a \\\"quoted\\\" checkout";
  EXPECT_EQ(find_model_path(dev).error(),
            "Silero VAD model not found. Please download silero-vad.onnx to one of: [\"" + escaped +
                "/build/debug/resources/models/silero-vad.onnx\", \"" + escaped +
                "/build/release/resources/models/silero-vad.onnx\", \"" + escaped +
                "/.deps/models/silero-vad.onnx\", \"" + escaped +
                "/resources/models/silero-vad.onnx\"]");

  // A release locator has just two candidates, so the message lists both.
  const Locator release{.executable = dir.path() / "brisvale"};
  const std::string d = dir.path().string();
  EXPECT_EQ(find_model_path(release).error(),
            "Silero VAD model not found. Please download silero-vad.onnx to one of: [\"" + d +
                "/resources/models/silero-vad.onnx\", \"" + d +
                "/../resources/models/silero-vad.onnx\"]");
}

TEST(silero_model_path, root_is_the_nearest_folder_with_the_presets) {
  TempDir dir;
  fs::create_directories(dir.path() / "outer/inner/deep");
  test_support::write_file(dir.path() / "outer/CMakePresets.json", "{}");
  // The search climbs from deep through inner to outer. The start folder itself counts too, and
  // without presets on the way up there is no root; the last check therefore needs the folders
  // above the temporary one to have none.
  EXPECT_EQ(project_root(dir.path() / "outer/inner/deep"), dir.path() / "outer");
  EXPECT_EQ(project_root(dir.path() / "outer"), dir.path() / "outer");
  EXPECT_EQ(project_root(dir.path()), std::nullopt);
}

}  // namespace
}  // namespace speaker_verification::silero_vad
