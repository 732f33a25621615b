#include "speaker_diarization/model_status.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/env.h"
#include "speaker_verification/model.h"
#include "speaker_verification/standin_models.h"
#include "support/files.h"

namespace speaker_diarization::model_status {
namespace {

namespace fs = std::filesystem;

TEST(SpeakerModelsStatus, MissingUnusableAndAvailableModels) {
  const test_support::TempDir dir;
  fs::create_directories(dir.path() / "bin");
  const fs::path models = dir.path() / "resources" / "models";
  fs::create_directories(models);
  const embedding::Locator locator{.working_dir = std::nullopt,
                                   .executable = dir.path() / "bin" / "brisvale",
                                   .dev_build = false};
  // Nothing is set in it, so the default diarization model is looked for whatever the real
  // environment holds.
  const core::env::FakeEnv env;

  {
    embedding::DiarizationModel separation;
    speaker_verification::embedding::SpeakerEmbedding recognition;
    const SpeakerModelsStatus none = check_speaker_models(separation, recognition, locator, env);
    // The detail must be the lookup's own error text, so it is fetched from the lookup instead of
    // being repeated here.
    EXPECT_EQ(none.speaker_separation,
              (ModelState{.available = false,
                          .problem = "missing",
                          .detail = embedding::find_model_path(locator, env).error()}));
    EXPECT_EQ(none.voice_recognition,
              (ModelState{.available = false,
                          .problem = "missing",
                          .detail = speaker_verification::model::get_model_path(locator).error()}));
    // A position of 0 means the JSON starts with this text. The rest of the message is left open.
    EXPECT_EQ(
        core::json::write(none.speaker_separation)
            .find(
                R"({"available":false,"problem":"missing","detail":"Diarization model campplus.onnx not found)"),
        0u);
  }
  test_support::write_file(models / "titanet_large.onnx", "not a model");
  {
    embedding::DiarizationModel separation;
    speaker_verification::embedding::SpeakerEmbedding recognition;
    const SpeakerModelsStatus broken = check_speaker_models(separation, recognition, locator, env);
    // Separation falls back to the verification model's file, which loads no better.
    EXPECT_FALSE(broken.speaker_separation.available);
    EXPECT_EQ(broken.speaker_separation.problem, "unusable");
    EXPECT_TRUE(broken.speaker_separation.detail->starts_with(
        "Failed to load diarization TitaNet session: "));
    EXPECT_EQ(broken.voice_recognition.problem, "unusable");
    EXPECT_TRUE(broken.voice_recognition.detail->starts_with("Failed to load TitaNet model: "));
  }
  const test_support::TempDir standins;
  // Overwriting is required: the text file from the stage before has this name, and a plain copy
  // would fail on it.
  fs::copy_file(sv_test::make_standin(standins, sv_test::Standin::embs),
                models / "titanet_large.onnx", fs::copy_options::overwrite_existing);
  embedding::DiarizationModel separation;
  speaker_verification::embedding::SpeakerEmbedding recognition;
  const SpeakerModelsStatus ready = check_speaker_models(separation, recognition, locator, env);
  // Compares the whole text, so field order matters and an available model must write its problem
  // and detail as null, not leave them out.
  EXPECT_EQ(core::json::write(ready),
            R"({"speaker_separation":{"available":true,"problem":null,"detail":null},)"
            R"("voice_recognition":{"available":true,"problem":null,"detail":null}})");
  EXPECT_TRUE(separation.is_loaded());
  EXPECT_TRUE(recognition.is_loaded());
}

}  // namespace
}  // namespace speaker_diarization::model_status
