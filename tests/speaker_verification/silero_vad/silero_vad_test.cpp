/*
 * Tests the detector with toy ONNX graphs whose answers reveal what it fed them, so context and
 * state can be read from the returned "probability". install_model() builds a graph and puts it
 * where a release locator looks, SileroVad::create() loads it through a ModelCell, and repeated
 * detect_speech_prob() calls show what is carried over. The tests use cells of their own rather
 * than the process's one, so a loaded model does not leak between them. Resampling is checked
 * separately and needs no model.
 */
#include "speaker_verification/silero_vad/silero_vad.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "onnx_fixture.h"

namespace speaker_verification::silero_vad {
namespace {
namespace fs = std::filesystem;
using platform::onnx::test_support::make_model;
using test_support::TempDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The declarations every toy model shares: the detector's three inputs.
constexpr const char* toy_inputs = R"(
inputs = [h.make_tensor_value_info("input", T.FLOAT, [1, 576]),
          h.make_tensor_value_info("state", T.FLOAT, [2, 1, 128]),
          h.make_tensor_value_info("sr", T.INT64, [])]
def i64(name, values):
    return h.make_tensor(name, T.INT64, [len(values)], values)
one = h.make_tensor("one", T.FLOAT, [], [1.0])
def out(name, rank, kind=T.FLOAT):
    return h.make_tensor_value_info(name, kind, [f"{name}{i}" for i in range(rank)])
)";

// A folder laid out like an installed program, with `graph_code` as its model.
struct Install {
  // Owns the folder that the locator points into, so an Install has to outlive the create() calls
  // that use it.
  TempDir dir;
  Locator locator;
};

// Returns void because ASSERT_TRUE can leave only a void function. A failure there ends this
// function but not the calling test, and the locator stays as it was.
void install_model(Install& install, std::string_view graph_code) {
  const auto model = make_model(install.dir, std::string(toy_inputs) + std::string(graph_code));
  ASSERT_TRUE(model.has_value()) << model.error();
  const fs::path target = install.dir.path() / "resources/models/silero-vad.onnx";
  fs::create_directories(target.parent_path());
  // Overwriting lets a test replace a broken model file already at this place.
  fs::copy_file(install.dir.path() / "model.onnx", target, fs::copy_options::overwrite_existing);
  install.locator = {.executable = install.dir.path() / "brisvale"};
}

// Makes each sample tell its position: sample i is start + i. The last 64 of the 512 samples begin
// at index 448, hence the 448 in the expected answers. Whole numbers of this size are exact in a
// float, so equality can be tested.
std::vector<float> ramp(float start) {
  std::vector<float> chunk(SileroVad::chunk_size);
  std::iota(chunk.begin(), chunk.end(), start);
  return chunk;
}

// output = the first value of "input" (the first context sample), state kept.
constexpr const char* context_probe = R"(
graph = h.make_graph(
    [h.make_node("Slice", ["input", "s", "e", "a"], ["output"]),
     h.make_node("Identity", ["state"], ["stateN"])],
    "probe", inputs, [out("output", 2), out("stateN", 3)],
    [i64("s", [0]), i64("e", [1]), i64("a", [1])])
)";

TEST(silero_vad, context_carries_the_last_64_samples_into_the_next_input) {
  Install install;
  install_model(install, context_probe);
  ModelCell cell;
  const auto vad = SileroVad::create(install.locator, cell);
  ASSERT_TRUE(vad.has_value()) << vad.error();

  EXPECT_EQ((*vad)->detect_speech_prob(ramp(1000.0f)), 0.0f);  // zero context at first
  // The 576 inputs are 64 context samples followed by the 512 new ones. The context is now the end
  // of the ramp from 1000, and its first value is 1448.
  EXPECT_EQ((*vad)->detect_speech_prob(ramp(5000.0f)), 1000.0f + 448.0f);
  // A chunk of the wrong length is refused and leaves the context alone.
  for (const std::size_t length : {511u, 513u, 0u}) {
    // The value 7 would show up in the next answer if a refused chunk reached the context.
    const std::vector<float> wrong(length, 7.0f);
    EXPECT_EQ((*vad)->detect_speech_prob(wrong).error(),
              "Audio chunk must be 512 samples (32ms at 16kHz), got " + std::to_string(length));
  }
  // The answer still comes from the ramp from 5000, the last chunk accepted.
  EXPECT_EQ((*vad)->detect_speech_prob(ramp(0.0f)), 5000.0f + 448.0f);
}

TEST(silero_vad, model_answers_table) {
  // Most graphs return the sum of the state, which starts as zeros. Adding 1 to its 2 x 1 x 128
  // values makes the sums 0, 256, 512. The short graph returns just 128 values; copying those in
  // would give 128 on the second call, so 0 shows that they were dropped whole. An output without
  // elements counts as probability 0, while a missing or integer output is an error on each call.
  struct Case {
    std::string label;
    std::string graph;
    std::vector<Result<float>> expected;  // three calls in a row
  };
  // Sums of the state show whether it moved on: each accepted "stateN" adds 1
  // to all 256 values.
  const Case cases[] = {
      {"full stateN advances the state",
       R"(
graph = h.make_graph(
    [h.make_node("ReduceSum", ["state"], ["output"]),
     h.make_node("Add", ["state", "one"], ["stateN"])],
    "count", inputs, [out("output", 3), out("stateN", 3)], [one])
)",
       {0.0f, 256.0f, 512.0f}},
      {"short stateN keeps the state",
       R"(
graph = h.make_graph(
    [h.make_node("ReduceSum", ["state"], ["output"]),
     h.make_node("Add", ["state", "one"], ["plus"]),
     h.make_node("Slice", ["plus", "s", "e", "a"], ["stateN"])],
    "short", inputs, [out("output", 3), out("stateN", 3)], [one, i64("s", [0]), i64("e", [1]), i64("a", [0])])
)",
       {0.0f, 0.0f, 0.0f}},
      {"no stateN keeps the state",
       R"(
graph = h.make_graph(
    [h.make_node("ReduceSum", ["state"], ["output"])], "stateless", inputs, [out("output", 3)])
)",
       {0.0f, 0.0f, 0.0f}},
      {"empty output is probability 0",
       R"(
graph = h.make_graph(
    [h.make_node("Slice", ["input", "s", "e", "a"], ["output"]),
     h.make_node("Add", ["state", "one"], ["stateN"])],
    "empty", inputs, [out("output", 2), out("stateN", 3)], [one, i64("s", [0]), i64("e", [0]), i64("a", [1])])
)",
       {0.0f, 0.0f, 0.0f}},
      {"missing output fails",
       R"(
graph = h.make_graph(
    [h.make_node("ReduceSum", ["state"], ["probability"]),
     h.make_node("Identity", ["state"], ["stateN"])],
    "missing", inputs, [out("probability", 3), out("stateN", 3)])
)",
       {error("No 'output' from model"), error("No 'output' from model"),
        error("No 'output' from model")}},
      {"integer output cannot be read",
       R"(
graph = h.make_graph([h.make_node("Identity", ["sr"], ["output"])], "int", inputs, [out("output", 0, T.INT64)])
)",
       {error("Failed to extract output tensor: the tensor holds int64 values, not float32"),
        error("Failed to extract output tensor: the tensor holds int64 values, not float32"),
        error("Failed to extract output tensor: the tensor holds int64 values, not float32")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new folder and cell for each case, so that no case is answered by a model loaded for
    // another.
    Install install;
    install_model(install, c.graph);
    ModelCell cell;
    const auto vad = SileroVad::create(install.locator, cell);
    ASSERT_TRUE(vad.has_value()) << vad.error();
    // One detector takes all three calls, as the state has to carry from one to the next. The
    // audio stays the same because these answers do not depend on it.
    for (const Result<float>& expected : c.expected) {
      EXPECT_EQ((*vad)->detect_speech_prob(ramp(0.25f)), expected);
    }
  }
}

TEST(silero_vad, load_failures_leave_the_cell_empty_and_a_later_create_loads) {
  Install install;
  install.locator = {.executable = install.dir.path() / "brisvale"};
  // The place install_model() writes to, so each step below changes what the same locator finds.
  const fs::path model = install.dir.path() / "resources/models/silero-vad.onnx";
  ModelCell cell;

  const auto missing = SileroVad::create(install.locator, cell);
  EXPECT_THAT(missing.error(), StartsWith("Silero VAD model not found."));

  // The folder passes the search, which asks only for existence, and fails at the read. Error 21
  // is EISDIR on Linux.
  fs::create_directories(model);  // present, but a folder
  EXPECT_EQ(SileroVad::create(install.locator, cell).error(),
            "Failed to read Silero VAD model file: Is a directory (os error 21)");
  EXPECT_FALSE(cell.filled());

  // The folder has to go before a file can take its name.
  fs::remove(model);
  test_support::write_file(model, "not a model");
  EXPECT_THAT(SileroVad::create(install.locator, cell).error(),
              StartsWith("Failed to load Silero VAD ONNX model: "));
  EXPECT_FALSE(cell.filled());

  // Same cell and locator as the failed attempts: a failure must not be remembered.
  install_model(install, context_probe);
  const auto loaded = SileroVad::create(install.locator, cell);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_TRUE(cell.filled());

  // The search runs again on every create: a removed file fails even though
  // the model is loaded.
  fs::remove(model);
  EXPECT_THAT(SileroVad::create(install.locator, cell).error(),
              StartsWith("Silero VAD model not found."));
}

TEST(silero_vad, detectors_share_one_model_and_keep_their_own_context) {
  Install install;
  install_model(install, context_probe);
  ModelCell cell;
  // Sized before the threads start, so the elements never move and each thread writes only its own
  // slot.
  std::vector<std::unique_ptr<SileroVad>> detectors(6);
  std::vector<std::thread> threads;
  for (auto& slot : detectors) {
    threads.emplace_back([&] {
      auto made = SileroVad::create(install.locator, cell);
      // A failed create leaves the slot null, which the main thread reports after the join.
      if (made.has_value()) slot = std::move(made).value();
    });
  }
  for (auto& thread : threads) thread.join();
  // All detectors are fed before any is asked again. With a shared context, detector 0 would then
  // answer 5448, left by detector 5, instead of its own 448.
  for (std::size_t i = 0; i < detectors.size(); ++i) {
    ASSERT_NE(detectors[i], nullptr);
    ASSERT_TRUE(detectors[i]->detect_speech_prob(ramp(static_cast<float>(i) * 1000.0f)));
  }
  for (std::size_t i = 0; i < detectors.size(); ++i) {
    EXPECT_EQ(detectors[i]->detect_speech_prob(ramp(0.0f)),
              static_cast<float>(i) * 1000.0f + 448.0f);
  }
}

TEST(silero_vad_resample, linear_table) {
  struct Case {
    std::string label;
    std::vector<float> in;
    std::uint32_t rate;
    std::vector<float> expected;
  };
  // Output sample i is read at input position i * rate / 16000, between neighbours by linear
  // interpolation. At 8 kHz the positions are 0, 0.5, 1 and 1.5; the last lies past the end and
  // repeats 0.6. At 32 kHz they are 0 and 2, so samples are skipped, not averaged.
  const Case cases[] = {
      {"16 kHz is a copy", {0.1f, -0.2f, 0.3f}, 16000, {0.1f, -0.2f, 0.3f}},
      {"empty", {}, 8000, {}},
      {"8 kHz doubles and repeats the end", {0.2f, 0.6f}, 8000, {0.2f, 0.4f, 0.6f, 0.6f}},
      {"48 kHz keeps one of three", {0.5f, 0.7f, 0.9f}, 48000, {0.5f}},
      {"32 kHz halves", {0.0f, 1.0f, 0.5f, 0.25f}, 32000, {0.0f, 0.5f}},
      {"rate 0 gives nothing", {0.5f}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(SileroVad::resample_to_16k(c.in, c.rate), c.expected);
  }
}

}  // namespace
}  // namespace speaker_verification::silero_vad
