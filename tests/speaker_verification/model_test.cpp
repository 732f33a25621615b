/*
 * Checks where the speaker model file is looked for, using small directory trees with a
 * placeholder file in place of the model. A Locator passes in the working directory, the program's
 * path and the build kind, so the tests depend on none of the real ones. The last test shows that
 * a failed lookup reaches the caller of initialize_if_needed().
 */
#include "speaker_verification/model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "speaker_verification/audio_fixture.h"

namespace speaker_verification::model {
namespace {

namespace fs = std::filesystem;

TEST(ModelLookup, ResourcesFolderBesideTheProgramWins) {
  test_support::TempDir dir;
  // The bin folder must really exist, since the system resolves bin/.. by walking through it.
  fs::create_directories(dir.path() / "bin");
  fs::create_directories(dir.path() / "resources" / "models");
  test_support::write_file(dir.path() / "resources" / "models" / "titanet_large.onnx", "x");
  const Locator locator{.working_dir = std::nullopt,
                        .executable = dir.path() / "bin" / "brisvale",
                        .dev_build = false};
  auto found = get_model_path(locator);
  ASSERT_TRUE(found.has_value()) << found.error();
  // Paths compare by their parts, so the expected one keeps its bin/.. step.
  EXPECT_EQ(fs::path(*found),
            dir.path() / "bin" / ".." / "resources" / "models" / "titanet_large.onnx");
}

TEST(ModelLookup, OnlyADevelopmentBuildLooksInTheSourceTree) {
  test_support::TempDir dir;
  test_support::write_file(dir.path() / "CMakePresets.json", "{}");
  fs::create_directories(dir.path() / ".deps" / "models");
  fs::create_directories(dir.path() / "sub");
  test_support::write_file(dir.path() / ".deps" / "models" / "titanet_large.onnx", "x");
  // The working directory is one level below the folder holding the model, so the development
  // lookup has to climb to find it.
  Locator locator{.working_dir = dir.path() / "sub",
                  .executable = dir.path() / "install" / "brisvale",
                  .dev_build = false};
  auto missing = get_model_path(locator);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("Speaker verification model not found."));
  // The message must name the folder beside the program, which tells a user where the model was
  // expected.
  EXPECT_NE(missing.error().find((dir.path() / "install" / "resources" / "models").string()),
            std::string::npos);
  locator.dev_build = true;
  auto found = get_model_path(locator);
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(fs::path(*found), dir.path() / ".deps" / "models" / "titanet_large.onnx");
}

TEST(ModelLookup, InitializeIfNeededReturnsTheLookupError) {
  test_support::TempDir dir;
  embedding::SpeakerEmbedding engine;
  const Locator locator{
      .working_dir = std::nullopt, .executable = dir.path() / "brisvale", .dev_build = false};
  // The error text is passed on unaltered, and the engine stays unloaded.
  auto status = initialize_if_needed(engine, locator);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), get_model_path(locator).error());
  EXPECT_FALSE(engine.is_loaded());
}

}  // namespace
}  // namespace speaker_verification::model
