/*
 * Tests how a speaker-embedding model is chosen, found, loaded and run, and how two embeddings are
 * compared. For the running tests, Python writes small ONNX graphs whose outputs are mostly a
 * per-bin maximum over frames. The tests compute the same features in C++, reduce them with
 * bin_max and compare the numbers, so a match shows that the right features reached the model in
 * the right layout and that the right output was read. The path tests need only files with the
 * right names, so they use plain text.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "speaker_diarization/embedding.h"
#include "speaker_diarization/fbank.h"
#include "speaker_diarization/peers.h"
#include "speaker_verification/mel_features.h"

namespace {

namespace emb = speaker_diarization::embedding;
using emb::DiarizationModel;
using emb::ModelKind;

// Stand-in speaker models: each output depends on the input's layout (a
// maximum over the frame axis), so features given in the wrong order show.
constexpr const char* standin_code = R"(import sys
import numpy as np
import onnx
from onnx import helper as h, TensorProto as T, numpy_helper as nh
path, variant = sys.argv[1], sys.argv[2]
frames_last = variant in ("two_inputs", "one_signal")
name = {"x": "x", "X_wide": "X", "feats": "FeAtS", "spk_emb": "x", "no_emb": "x",
        "int_out": "x", "empty": "x", "two_inputs": "signal", "one_signal": "audio"}[variant]
shape = [1, 80, "T"] if frames_last else [1, "T", 80]
inputs = [h.make_tensor_value_info(name, T.FLOAT, shape)]
nodes = [h.make_node("ReduceMax", [name], ["m"], axes=[2 if frames_last else 1], keepdims=0)]
init = []
out = lambda n, w, t=T.FLOAT: h.make_tensor_value_info(n, t, [1, w])
if variant == "x":
    nodes += [h.make_node("Neg", ["m"], ["embs"]), h.make_node("Identity", ["m"], ["embedding"])]
    outputs = [out("embs", 80), out("embedding", 80)]
elif variant == "X_wide":
    W = np.zeros((80, 192), np.float32)
    for j in range(192):
        W[j % 80, j] = 1.0
    init.append(nh.from_array(W, "W"))
    nodes.append(h.make_node("MatMul", ["m", "W"], ["embs"]))
    outputs = [out("embs", 192)]
elif variant == "feats":
    nodes += [h.make_node("Neg", ["m"], ["embedding"]), h.make_node("Identity", ["m"], ["embs"])]
    outputs = [out("embedding", 80), out("embs", 80)]
elif variant == "two_inputs":
    inputs.append(h.make_tensor_value_info("length", T.INT64, [1]))
    init.append(nh.from_array(((np.arange(80) + 1) * 1e-3).astype(np.float32), "ramp"))
    nodes += [h.make_node("Cast", ["length"], ["lf"], to=T.FLOAT),
              h.make_node("Mul", ["lf", "ramp"], ["r"]), h.make_node("Add", ["m", "r"], ["embs"])]
    outputs = [out("embs", 80)]
elif variant == "one_signal":
    nodes.append(h.make_node("Identity", ["m"], ["embs"]))
    outputs = [out("embs", 80)]
elif variant == "spk_emb":
    nodes += [h.make_node("Neg", ["m"], ["logits"]), h.make_node("Identity", ["m"], ["spk_EMB_out"])]
    outputs = [out("logits", 80), out("spk_EMB_out", 80)]
elif variant == "no_emb":
    nodes += [h.make_node("Neg", ["m"], ["logits"]), h.make_node("Identity", ["m"], ["scores"])]
    outputs = [out("logits", 80), out("scores", 80)]
elif variant == "int_out":
    nodes.append(h.make_node("Cast", ["m"], ["embedding"], to=T.INT64))
    outputs = [out("embedding", 80, T.INT64)]
elif variant == "empty":
    init += [nh.from_array(np.array([0], np.int64), "z"), nh.from_array(np.array([1], np.int64), "one")]
    nodes.append(h.make_node("Slice", ["m", "z", "z", "one"], ["embedding"]))
    outputs = [out("embedding", 0)]
graph = h.make_graph(nodes, "standin", inputs, outputs, init)
model = h.make_model(graph, opset_imports=[h.make_opsetid("", 13)])
model.ir_version = 8
onnx.checker.check_model(model)
onnx.save(model, path)
)";

// Builds the graph for one variant by running the script above with the output path and the
// variant name as arguments. The file is named after the variant, so different variants can share
// a folder.
std::filesystem::path make_standin(const test_support::TempDir& dir, const std::string& variant) {
  const auto path = dir.file(variant + ".onnx");
  diar_test::run_python(dir, standin_code, fmt::format("{} {}", diar_test::quote(path), variant));
  return path;
}

// Two tones (180 and 1230 Hz) plus faint noise at 16 kHz, so 16000 samples are one second. The
// generator starts from a fixed state and unsigned overflow wraps, so every call with the same n
// gives the same samples.
std::vector<float> speech_like(std::size_t n) {
  std::vector<float> x(n);
  std::uint32_t state = 7;
  for (std::size_t i = 0; i < n; ++i) {
    state = state * 1664525u + 1013904223u;
    const float t = static_cast<float>(i) / 16000.0f;
    // The noise takes the top 24 bits of the state: divided by 2^24 they lie in [0, 1), so after
    // the shift by 0.5 and the factor 0.05 the noise stays within 0.025 of zero.
    x[i] = 0.3f * std::sin(2.0f * 3.14159265f * 180.0f * t) +
           0.2f * std::sin(2.0f * 3.14159265f * 1230.0f * t) +
           0.05f * (static_cast<float>(state >> 8) / 16777216.0f - 0.5f);
  }
  return x;
}

// The per-bin maximum over frames of frames-by-bins features.
std::vector<float> bin_max(const std::vector<std::vector<float>>& frames) {
  // Needs at least one frame, which sets the number of bins. The start value is far below any
  // feature, since log energies can be negative and starting from 0 would hide them. Frames {-3,
  // 5} and {-1, 2} give {-1, 5}.
  std::vector<float> out(frames.front().size(), -1e30f);
  for (const auto& f : frames) {
    for (std::size_t b = 0; b < f.size(); ++b) out[b] = std::max(out[b], f[b]);
  }
  return out;
}

void expect_close(const std::vector<float>& got, const std::vector<float>& want) {
  // Stops before the loop could read past the shorter vector. It leaves only this helper, not the
  // calling test.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-5) << i;
}

// The value is trimmed and compared without regard to case, but it must match as a whole:
// "titanet_large" gives the default. So does "wespeaker", which means that family cannot be asked
// for here and is recognized only from a loaded model.
TEST(DiarizationModelKind, ComesFromTheEnvironment) {
  const struct {
    const char* value;  // nullptr: unset
    ModelKind kind;
  } cases[] = {
      {nullptr, ModelKind::Campplus},
      {"titanet", ModelKind::TitaNet},
      {" \tTITANET \n", ModelKind::TitaNet},
      {"TitaNet", ModelKind::TitaNet},
      {"titanet_large", ModelKind::Campplus},
      {"wespeaker", ModelKind::Campplus},
      {"", ModelKind::Campplus},
  };
  for (const auto& c : cases) {
    core::env::FakeEnv env;
    // A null value leaves the variable unset, which is a different case from setting it to an
    // empty string.
    if (c.value != nullptr) env.set(std::string(emb::model_variable), c.value);
    EXPECT_EQ(emb::kind_from_env(env), c.kind) << (c.value ? c.value : "(unset)");
  }
  EXPECT_STREQ(emb::printed_name(ModelKind::Campplus), "Campplus");
  EXPECT_STREQ(emb::printed_name(ModelKind::TitaNet), "TitaNet");
  EXPECT_STREQ(emb::printed_name(ModelKind::WeSpeaker), "WeSpeaker");
}

// A temporary install tree with a locator pointing into it. The working directory is the empty
// work folder, so models placed with put() are found through the executable's place, not through
// the working directory.
struct Install {
  test_support::TempDir dir;
  emb::Locator locator;
  explicit Install(bool dev) {
    std::filesystem::create_directories(dir.path() / "bin");
    std::filesystem::create_directories(dir.path() / "resources" / "models");
    std::filesystem::create_directories(dir.path() / "work");
    locator.executable = dir.path() / "bin" / "brisvale";
    locator.working_dir = dir.path() / "work";
    locator.dev_build = dev;
  }
  // The lookup goes by file name alone, so the content need not be a model.
  void put(const std::string& file) {
    test_support::write_file(dir.path() / "resources" / "models" / file, "model");
  }
};

// The fallback goes one way. Without campplus.onnx the default takes titanet_large.onnx, but when
// TitaNet is asked for and missing, a campplus.onnx that is present is not used and the error
// names the TitaNet file.
TEST(DiarizationModelPath, CamppFallsBackToTitaNetAndMissingModelsAreNamed) {
  const struct {
    const char* name;
    std::vector<std::string> present;
    const char* variable;
    std::string expected;  // file name found, or the error text
    bool found;
  } cases[] = {
      {"cam++ present", {"campplus.onnx", "titanet_large.onnx"}, nullptr, "campplus.onnx", true},
      {"fallback", {"titanet_large.onnx"}, nullptr, "titanet_large.onnx", true},
      {"titanet asked",
       {"campplus.onnx", "titanet_large.onnx"},
       "titanet",
       "titanet_large.onnx",
       true},
      {"nothing",
       {},
       nullptr,
       "Diarization model campplus.onnx not found; expected it beside the verification model",
       false},
      {"titanet missing",
       {"campplus.onnx"},
       "titanet",
       "Diarization model titanet_large.onnx not found; expected it beside the verification model",
       false},
  };
  for (const auto& c : cases) {
    Install install(false);
    for (const auto& f : c.present) install.put(f);
    core::env::FakeEnv env;
    if (c.variable != nullptr) env.set(std::string(emb::model_variable), c.variable);
    const auto path = emb::find_model_path(install.locator, env);
    ASSERT_EQ(path.has_value(), c.found) << c.name;
    if (c.found) {
      // Only the file name is compared, because the folder is a temporary one that differs on each
      // run.
      EXPECT_EQ(std::filesystem::path(*path).filename(), c.expected) << c.name;
    } else {
      EXPECT_EQ(path.error(), c.expected) << c.name;
    }
  }
}

TEST(DiarizationModelPath, WorkingDirectoryPlacesCountOnlyInDevelopmentBuilds) {
  for (const bool dev : {false, true}) {
    Install install(dev);
    std::filesystem::create_directories(install.dir.path() / "models");
    test_support::write_file(install.dir.path() / "models" / "campplus.onnx", "model");
    const auto cwd = std::filesystem::current_path();
    // The current directory belongs to the whole process, so it is changed for this one lookup and
    // put back before any check that might end the test.
    std::filesystem::current_path(install.dir.path());
    const auto found = emb::locate(install.locator, "campplus.onnx");
    std::filesystem::current_path(cwd);
    EXPECT_EQ(found.has_value(), dev) << dev;
    const auto places = emb::candidates(install.locator, "campplus.onnx");
    ASSERT_GE(places.size(), 2u);
    EXPECT_EQ(places[0], install.dir.path() / "bin" / "resources" / "models" / "campplus.onnx");
    // Two places come from the executable; a development build adds one more. A checkout above the
    // folder would add others, hence the note in the message.
    EXPECT_EQ(places.size(), dev ? 3u : 2u) << "no checkout above the temporary folder";
  }
}

TEST(DiarizationModel, LoadErrorsAndTheUnloadedState) {
  DiarizationModel model;
  EXPECT_EQ(model.embed(speech_like(16000)).error(), "Diarization session not initialized");
  // A path that does not exist gets its own message, apart from the one for a file that exists but
  // cannot be loaded.
  EXPECT_EQ(model.init("/nonexistent/campplus.onnx").error(),
            "Diarization model not found at /nonexistent/campplus.onnx");
  const test_support::TempDir dir;
  test_support::write_file(dir.file("broken.onnx"), "not a model");
  const auto broken = model.init(dir.file("broken.onnx").string());
  ASSERT_FALSE(broken.has_value());
  // Only the start is compared, since the text after the colon comes from the failed load. The
  // wording says TitaNet whatever the file is called.
  EXPECT_TRUE(broken.error().starts_with("Failed to load diarization TitaNet session: "))
      << broken.error();
  EXPECT_FALSE(model.is_loaded());
}

TEST(DiarizationModel, ABrokenFileIsNotReadAgainUntilItChanges) {
  const test_support::TempDir dir;
  const std::string path = dir.file("campplus.onnx").string();
  // One megabyte (1048576 bytes), large enough that reading it stands out from the process's other
  // reads.
  const std::string junk(1 << 20, 'j');
  test_support::write_file(path, junk);
  DiarizationModel model;
  const auto first = model.init(path);
  ASSERT_FALSE(first.has_value());
  // Every later window asks again: the same error, and the megabyte is not read.
  const std::uint64_t before = test_support::bytes_read_by_process();
  for (int window = 0; window < 5; ++window) EXPECT_EQ(model.init(path).error(), first.error());
  // Half the file size leaves room for unrelated small reads, while even one new read of the file
  // would exceed it.
  EXPECT_LT(test_support::bytes_read_by_process() - before, junk.size() / 2);
  // A rewritten file is read again.
  test_support::write_file(path, std::string(1 << 20, 'k'));
  const std::uint64_t again = test_support::bytes_read_by_process();
  EXPECT_FALSE(model.init(path).has_value());
  EXPECT_GE(test_support::bytes_read_by_process() - again, junk.size());
  // A working model put in its place loads.
  std::filesystem::rename(make_standin(dir, "x"), path);
  ASSERT_TRUE(model.init(path).has_value());
  EXPECT_EQ(model.kind(), ModelKind::Campplus);
}

TEST(DiarizationModel, FamilyFeaturesAndOutputFollowTheModel) {
  const test_support::TempDir dir;
  const std::vector<float> samples = speech_like(16000);
  // The flag picks the window: false gives the features expected for the CAM++ variants, true the
  // Hamming ones expected for WeSpeaker.
  const auto povey = *speaker_diarization::fbank::compute_with(samples, false);
  const auto hamming = *speaker_diarization::fbank::compute_with(samples, true);
  const auto mel = *speaker_verification::features::extract_mel_features(
      samples, speaker_verification::features::titanet_config());
  std::vector<float> mel_with_length = bin_max(mel);
  for (std::size_t b = 0; b < mel_with_length.size(); ++b) {
    // Repeats the two_inputs graph, which adds length * (b + 1) * 0.001 to each bin. With 101
    // frames, bin 0 gains 0.101 and bin 79 gains 8.08. A match therefore proves that the second
    // input receives the number of frames, not of samples.
    mel_with_length[b] += static_cast<float>(mel.size()) * static_cast<float>(b + 1) * 1e-3f;
  }
  std::vector<float> wide(192);
  // Mirrors the graph's 80 by 192 matrix, in which output j copies bin j % 80: output 85 is bin 5
  // and output 191 is bin 31.
  for (std::size_t j = 0; j < 192; ++j) wide[j] = bin_max(povey)[j % 80];

  // The family follows from the model's input: "x" in either case means CAM++, "feats" in any case
  // WeSpeaker, and a signal or audio input TitaNet. In variants with two outputs the other one is
  // the negated maximum, so reading the wrong output gives wrong signs.
  const struct {
    const char* variant;
    ModelKind kind;
    std::vector<float> expected;
  } cases[] = {
      {"x", ModelKind::Campplus, bin_max(povey)},         // "embedding" preferred over "embs"
      {"X_wide", ModelKind::Campplus, wide},              // 192 values from [1, 192]
      {"feats", ModelKind::WeSpeaker, bin_max(hamming)},  // "embs" preferred
      {"two_inputs", ModelKind::TitaNet, mel_with_length},
      {"one_signal", ModelKind::TitaNet, bin_max(mel)},
      {"spk_emb", ModelKind::Campplus, bin_max(povey)},  // first output holding "emb"
  };
  for (const auto& c : cases) {
    DiarizationModel model;
    ASSERT_TRUE(model.init(make_standin(dir, c.variant).string()).has_value()) << c.variant;
    EXPECT_EQ(model.kind(), c.kind) << c.variant;
    const auto embedding = model.embed(samples);
    ASSERT_TRUE(embedding.has_value()) << c.variant << ": " << embedding.error();
    // A failure in expect_close prints only an index, so the trace adds which variant was running.
    SCOPED_TRACE(c.variant);
    expect_close(*embedding, c.expected);
  }
}

// All these models load without error; the fault shows only when embed runs. Errors that end in a
// colon are followed by text from the layer below, so only the start is compared.
TEST(DiarizationModel, OutputAndFeatureErrors) {
  const test_support::TempDir dir;
  // 399 samples are just under 25 ms at 16 kHz and must already be too few for one frame. The
  // feature cases use models that work on longer audio, so the length alone causes the error.
  const struct {
    const char* variant;
    std::size_t samples;
    const char* error;
  } cases[] = {
      {"no_emb", 16000,
       R"(Diarization model exposes no embedding output (outputs: ["logits", "scores"]))"},
      {"int_out", 16000, "Diarization tensor extract failed: "},
      {"empty", 16000, "Diarization model returned an empty embedding"},
      {"x", 399, "CAM++ FBank extraction failed: audio too short for a single FBank frame"},
      {"feats", 100, "CAM++ FBank extraction failed: audio too short for a single FBank frame"},
      {"two_inputs", 100, "TitaNet mel extraction failed: "},
  };
  for (const auto& c : cases) {
    DiarizationModel model;
    ASSERT_TRUE(model.init(make_standin(dir, c.variant).string()).has_value()) << c.variant;
    const auto embedding = model.embed(speech_like(c.samples));
    ASSERT_FALSE(embedding.has_value()) << c.variant;
    EXPECT_TRUE(embedding.error().starts_with(c.error)) << c.variant << ": " << embedding.error();
  }
}

TEST(DiarizationModel, TheFirstLoadStays) {
  const test_support::TempDir dir;
  DiarizationModel model;
  ASSERT_TRUE(model.init(make_standin(dir, "feats").string()).has_value());
  // A second init reports success but changes nothing. Had this model been loaded, its two inputs
  // would have made the kind TitaNet.
  ASSERT_TRUE(model.init(make_standin(dir, "two_inputs").string()).has_value());
  EXPECT_EQ(model.kind(), ModelKind::WeSpeaker);
}

// With a = {1, 2, 3}, the dot product with itself and the squared length are both 14, which gives
// 1, and the negated vector gives -14 / 14 = -1. Different lengths, a zero vector and two empty
// vectors have no defined angle and must give exactly 0, not NaN from a division by zero.
TEST(CosineSimilarity, EdgeCases) {
  const std::vector<float> a{1.0f, 2.0f, 3.0f};
  EXPECT_NEAR(emb::cosine_similarity(a, a), 1.0f, 1e-6);
  EXPECT_EQ(emb::cosine_similarity(a, std::vector<float>{1.0f, 2.0f}), 0.0f);
  EXPECT_EQ(emb::cosine_similarity(a, std::vector<float>{0.0f, 0.0f, 0.0f}), 0.0f);
  EXPECT_EQ(emb::cosine_similarity({}, {}), 0.0f);
  EXPECT_NEAR(emb::cosine_similarity(a, std::vector<float>{-1.0f, -2.0f, -3.0f}), -1.0f, 1e-6);
}

}  // namespace
