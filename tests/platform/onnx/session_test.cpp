/*
 * Takes Session from creation through its declared inputs and outputs to run(), with tiny
 * generated models for exact values and the voice-activity model for realistic use. Tests own
 * their data as Tensor values, and views_of() turns these into the borrowed form that run() takes.
 * For the voice model, synthetic_audio() makes a signal and probabilities() feeds it through a new
 * SileroStream, so the recurrent state belongs to that one pass and several passes can share a
 * session. Failures are checked by their text, because callers see the runtime's own reasons.
 */
#include "platform/onnx/session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/thread_name.h"
#include "onnx_fixture.h"
#include "platform/onnx/runtime.h"

namespace platform::onnx {
namespace {

using test_support::TempDir;
using ::testing::HasSubstr;

// Borrowed views of owned tensors, as run() takes them.
std::vector<InputTensor> views_of(const std::vector<Tensor>& tensors) {
  std::vector<InputTensor> views;
  // Must stay a reference: the spans point into the vectors of `tensors`, and a copy would leave
  // them dangling after each turn. The caller's tensors must outlive the views; a temporary list
  // inside the run() call does, as it lives to the end of that full expression.
  for (const Tensor& t : tensors) {
    InputTensor view{.name = t.name, .shape = t.shape, .data = {}};
    if (const auto* floats = std::get_if<std::vector<float>>(&t.data)) {
      view.data = std::span<const float>(*floats);
    } else {
      // std::get throws if the tensor holds neither floats nor int64 values, so a new element type
      // needs its own branch here.
      view.data = std::span<const std::int64_t>(std::get<std::vector<std::int64_t>>(t.data));
    }
    views.push_back(view);
  }
  return views;
}

// Compares position by position, so the order counts too. A size mismatch leaves this helper
// before an index can run past the shorter list, but the calling test goes on.
void expect_same_infos(const std::vector<TensorInfo>& got, const std::vector<TensorInfo>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(got[i].name, want[i].name);
    EXPECT_EQ(got[i].element_type, want[i].element_type);
    EXPECT_EQ(got[i].shape, want[i].shape);
  }
}

// A short synthetic signal: a rising tone with a slow swell, so successive
// chunks differ and the recurrent state matters.
std::vector<float> synthetic_audio(size_t chunks) {
  std::vector<float> samples(chunks * test_support::SileroStream::chunk_samples);
  for (size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i) / 16'000.0;
    // The phase (150 + 400t)t gives a momentary pitch of 150 + 800t Hz. Eight chunks are 4096
    // samples or 0.256 s, so the tone climbs from 150 to about 355 Hz. The amplitude stays within
    // 0.3.
    samples[i] = static_cast<float>(0.3 * std::sin(t * 3.0) *
                                    std::sin(2.0 * std::numbers::pi * (150.0 + 400.0 * t) * t));
  }
  return samples;
}

// Gives one probability per whole chunk, in order, or the error of the first chunk that fails. The
// stream starts from zeros on every call, so equal audio can be compared between calls.
Result<std::vector<float>> probabilities(const Session& session,
                                         const std::vector<float>& samples) {
  test_support::SileroStream stream(session);
  std::vector<float> out;
  constexpr size_t chunk = test_support::SileroStream::chunk_samples;
  // An incomplete last chunk is dropped: 1300 samples give two chunks, and the remaining 276 are
  // not fed.
  for (size_t offset = 0; offset + chunk <= samples.size(); offset += chunk) {
    BV_ASSIGN_OR_RETURN(const float p,
                        stream.next(std::span<const float, chunk>(samples.data() + offset, chunk)));
    out.push_back(p);
  }
  return out;
}

TEST(onnx_session_create, refuses_bytes_that_are_not_a_model) {
  const auto silero = test_support::read_bytes(BRISVALE_SILERO_MODEL);
  ASSERT_TRUE(silero.has_value()) << silero.error();
  const std::string text = "name: not a model\nbody: plain text that only looks like data\n";
  // This is a view of `text`, which therefore has to stay alive until the loop below is done.
  const auto text_bytes = std::as_bytes(std::span(text));
  auto runtime = test_support::installed_runtime();
  ASSERT_TRUE(runtime.has_value()) << runtime.error();

  struct Case {
    std::string label;
    std::span<const std::byte> model;
    std::string expected_part;  // the runtime's own reason
  };
  // A default span has a null data pointer, which is what the first expected reason refers to. The
  // last case cuts real model bytes in the middle, so its beginning is genuine and the parser
  // fails further on.
  const Case cases[] = {
      {"no bytes", {}, "null"},
      {"plain text", text_bytes, "protobuf parsing failed"},
      {"first half of a real model", std::span(silero->data(), silero->size() / 2),
       "protobuf parsing failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto session = Session::create(*runtime, c.model);
    ASSERT_FALSE(session.has_value());
    // Errors of Session::create() carry a stage beside the message; here it must name loading the
    // model, not an earlier or later step.
    EXPECT_EQ(session.error().stage, SessionStage::load_model);
    EXPECT_THAT(session.error().message, HasSubstr(c.expected_part));
  }
}

TEST(onnx_session_create, thread_and_spinning_options_leave_results_unchanged) {
  const auto reference = test_support::silero_session();
  ASSERT_TRUE(reference.has_value()) << reference.error();
  const std::vector<float> audio = synthetic_audio(8);
  const auto expected = probabilities(**reference, audio);
  ASSERT_TRUE(expected.has_value()) << expected.error();

  const SessionOptions cases[] = {
      {.intra_op_threads = 2, .inter_op_threads = 1, .allow_spinning = false},
      {.intra_op_threads = 2, .inter_op_threads = 2, .allow_spinning = true},
      {.intra_op_threads = 0,
       .inter_op_threads = 0,
       .allow_spinning = false},  // the runtime's choice
  };
  for (const SessionOptions& options : cases) {
    SCOPED_TRACE(::testing::Message()
                 << options.intra_op_threads << " intra, " << options.inter_op_threads
                 << " inter, spinning " << options.allow_spinning);
    const auto session = test_support::silero_session(options);
    ASSERT_TRUE(session.has_value()) << session.error();
    const auto got = probabilities(**session, audio);
    ASSERT_TRUE(got.has_value()) << got.error();
    ASSERT_EQ(got->size(), expected->size());
    // Compared with a tolerance because splitting floating-point work among threads can change the
    // order of additions, and with it the last digits.
    for (size_t i = 0; i < got->size(); ++i) EXPECT_NEAR((*got)[i], (*expected)[i], 1e-4) << i;
  }
}

TEST(onnx_session, reports_declared_inputs_and_outputs) {
  struct Case {
    std::string label;
    std::string graph;
    std::vector<TensorInfo> inputs;
    std::vector<TensorInfo> outputs;
  };
  // A named dimension such as "batch" is reported as -1, a fixed one as its number, and a scalar
  // as an empty shape. DOUBLE becomes `other` but keeps its place in the list, even though no node
  // reads "gain". A sequence is also `other`, with an empty shape despite the [3] declared for its
  // elements.
  const Case cases[] = {
      {"named and fixed dimensions, element types we do not read",
       R"(graph = h.make_graph(
    [h.make_node("Identity", ["audio"], ["scaled"]), h.make_node("Identity", ["length"], ["kept"])],
    "g",
    [h.make_tensor_value_info("audio", T.FLOAT, ["batch", 4]),
     h.make_tensor_value_info("length", T.INT64, [1]),
     h.make_tensor_value_info("gain", T.DOUBLE, [])],
    [h.make_tensor_value_info("scaled", T.FLOAT, ["batch", 4]),
     h.make_tensor_value_info("kept", T.INT64, [1])]))",
       {{"audio", ElementType::float32, {-1, 4}},
        {"length", ElementType::int64, {1}},
        {"gain", ElementType::other, {}}},
       {{"scaled", ElementType::float32, {-1, 4}}, {"kept", ElementType::int64, {1}}}},
      {"an input that is not a tensor",
       R"(graph = h.make_graph(
    [h.make_node("SequenceLength", ["items"], ["count"])], "g",
    [h.make_tensor_sequence_value_info("items", T.FLOAT, [3])],
    [h.make_tensor_value_info("count", T.INT64, [])]))",
       {{"items", ElementType::other, {}}},
       {{"count", ElementType::int64, {}}}},
  };
  auto runtime = test_support::installed_runtime();
  ASSERT_TRUE(runtime.has_value()) << runtime.error();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const auto model = test_support::make_model(dir, c.graph);
    ASSERT_TRUE(model.has_value()) << model.error();
    const auto session = Session::create(*runtime, *model);
    ASSERT_TRUE(session.has_value()) << session.error().message;
    expect_same_infos((*session)->inputs(), c.inputs);
    expect_same_infos((*session)->outputs(), c.outputs);
  }
}

TEST(onnx_session_run, copies_every_output_in_declared_order) {
  struct Case {
    std::string label;
    std::string graph;
    std::vector<Tensor> inputs;
    std::vector<Tensor> expected;
  };
  // Each case breaks a different shortcut. 1LL << 40 would not survive a trip through 32 bits. The
  // graph computes "a" before "b" but declares "b" first, so results must follow the declaration.
  // For Sub, p - q is [5 - 1, 3 - 10] = [4, -7]; binding inputs by position instead of by name
  // would give [-4, 7]. A scalar has no dimensions yet holds one value, while shape [0] holds
  // none.
  const Case cases[] = {
      {"int64 values",
       R"(graph = h.make_graph([h.make_node("Identity", ["x"], ["y"])], "g",
    [h.make_tensor_value_info("x", T.INT64, [2, 3])],
    [h.make_tensor_value_info("y", T.INT64, [2, 3])]))",
       {{"x", {2, 3}, std::vector<std::int64_t>{1, -2, 3, 1LL << 40, 5, -6}}},
       {{"y", {2, 3}, std::vector<std::int64_t>{1, -2, 3, 1LL << 40, 5, -6}}}},
      {"two outputs, declared in the other order than computed",
       R"(graph = h.make_graph(
    [h.make_node("Identity", ["x"], ["a"]), h.make_node("Neg", ["x"], ["b"])], "g",
    [h.make_tensor_value_info("x", T.FLOAT, [3])],
    [h.make_tensor_value_info("b", T.FLOAT, [3]), h.make_tensor_value_info("a", T.FLOAT, [3])]))",
       {{"x", {3}, std::vector<float>{0.5f, -1.0f, 2.0f}}},
       {{"b", {3}, std::vector<float>{-0.5f, 1.0f, -2.0f}},
        {"a", {3}, std::vector<float>{0.5f, -1.0f, 2.0f}}}},
      {"two inputs given in the other order than declared",
       R"(graph = h.make_graph([h.make_node("Sub", ["p", "q"], ["d"])], "g",
    [h.make_tensor_value_info("p", T.FLOAT, [2]), h.make_tensor_value_info("q", T.FLOAT, [2])],
    [h.make_tensor_value_info("d", T.FLOAT, [2])]))",
       {{"q", {2}, std::vector<float>{1.0f, 10.0f}}, {"p", {2}, std::vector<float>{5.0f, 3.0f}}},
       {{"d", {2}, std::vector<float>{4.0f, -7.0f}}}},
      {"scalar",
       R"(graph = h.make_graph([h.make_node("Identity", ["x"], ["y"])], "g",
    [h.make_tensor_value_info("x", T.FLOAT, [])], [h.make_tensor_value_info("y", T.FLOAT, [])]))",
       {{"x", {}, std::vector<float>{0.25f}}},
       {{"y", {}, std::vector<float>{0.25f}}}},
      {"open dimension, empty tensor",
       R"(graph = h.make_graph([h.make_node("Identity", ["x"], ["y"])], "g",
    [h.make_tensor_value_info("x", T.INT64, ["n"])],
    [h.make_tensor_value_info("y", T.INT64, ["n"])]))",
       {{"x", {0}, std::vector<std::int64_t>{}}},
       {{"y", {0}, std::vector<std::int64_t>{}}}},
  };
  auto runtime = test_support::installed_runtime();
  ASSERT_TRUE(runtime.has_value()) << runtime.error();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const auto model = test_support::make_model(dir, c.graph);
    ASSERT_TRUE(model.has_value()) << model.error();
    const auto session = Session::create(*runtime, *model);
    ASSERT_TRUE(session.has_value()) << session.error().message;

    const auto outputs = (*session)->run(views_of(c.inputs));
    ASSERT_TRUE(outputs.has_value()) << outputs.error();
    ASSERT_EQ(outputs->size(), c.expected.size());
    for (size_t i = 0; i < outputs->size(); ++i) {
      SCOPED_TRACE(c.expected[i].name);
      EXPECT_EQ((*outputs)[i].name, c.expected[i].name);
      EXPECT_EQ((*outputs)[i].shape, c.expected[i].shape);
      // Comparing the variants checks the element type first and then every value exactly. That
      // works for floats here because the inputs and results are all exactly representable.
      EXPECT_EQ((*outputs)[i].data, c.expected[i].data);
    }
  }
}

TEST(onnx_session_run, refuses_outputs_of_other_element_types) {
  TempDir dir;
  const auto model = test_support::make_model(dir, R"(graph = h.make_graph(
    [h.make_node("Cast", ["x"], ["flags"], to=T.BOOL)], "g",
    [h.make_tensor_value_info("x", T.FLOAT, [2])],
    [h.make_tensor_value_info("flags", T.BOOL, [2])]))");
  ASSERT_TRUE(model.has_value()) << model.error();
  auto runtime = test_support::installed_runtime();
  ASSERT_TRUE(runtime.has_value()) << runtime.error();
  // Creation must succeed even though the output is BOOL; the refusal comes from run(), when the
  // values would have to be copied out.
  const auto session = Session::create(*runtime, *model);
  ASSERT_TRUE(session.has_value()) << session.error().message;

  const std::vector<Tensor> inputs = {{"x", {2}, std::vector<float>{0.0f, 1.0f}}};
  const auto outputs = (*session)->run(views_of(inputs));
  ASSERT_FALSE(outputs.has_value());
  EXPECT_EQ(outputs.error(), "output \"flags\" holds bool values; only float32 and int64 are read");
}

// A single session goes through all the bad inputs in turn and must then still complete a valid
// run, so a refused call may leave nothing behind that spoils the next.
TEST(onnx_session_run, bad_inputs_give_error_texts_and_leave_the_session_usable) {
  const auto session = test_support::silero_session();
  ASSERT_TRUE(session.has_value()) << session.error();

  // Sizes that fit the model: 576 is 64 context plus 512 new samples, and 256 is 2 * 1 * 128 state
  // values.
  const std::vector<float> input(576, 0.0f);
  const std::vector<float> short_input(512, 0.0f);
  const std::vector<std::int64_t> input_as_ints(576, 0);
  const std::vector<float> state(256, 0.0f);
  const std::vector<float> half_state(128, 0.0f);
  const std::vector<std::int64_t> rate{16'000};
  using Shape = std::vector<std::int64_t>;
  struct Case {
    std::string label;
    std::vector<Tensor> inputs;
    std::vector<std::string> expected_parts;
  };
  const Tensor in{"input", {1, 576}, input};
  const Tensor st{"state", {2, 1, 128}, state};
  const Tensor sr{"sr", {}, rate};
  // Every case changes one thing in an otherwise valid set. Two dimensions of 2^40 multiply to
  // 2^80, which overflows 64 bits and would wrap to 0, so the shape has to be refused before its
  // product is used. The cases the model refuses have value counts that match their shapes, for
  // example 2 * 1 * 64 = 128 for the half state; otherwise the count check would answer first and
  // the model's reason would never appear.
  const Case cases[] = {
      {"unknown name",
       {in, st, sr, Tensor{"audio", {1}, std::vector<float>{0.0f}}},
       {"the model has no input \"audio\" (its inputs: input, state, sr)"}},
      {"name given twice", {in, st, sr, st}, {"input \"state\" is given twice"}},
      {"values do not fill the shape",
       {Tensor{"input", {1, 576}, short_input}, st, sr},
       {"input \"input\" has shape [1, 576] (576 values) but 512 values were given"}},
      {"negative dimension",
       {Tensor{"input", Shape{1, -576}, input}, st, sr},
       {"input \"input\" has an invalid shape [1, -576]"}},
      {"shape too large to count",
       {Tensor{"input", Shape{1LL << 40, 1LL << 40}, input}, st, sr},
       {"input \"input\" has an invalid shape [1099511627776, 1099511627776]"}},
      {"dimension the model refuses",
       {in, Tensor{"state", {2, 1, 64}, half_state}, sr},
       {"state", "Expected: 128"}},
      {"rank the model refuses",
       {Tensor{"input", {576}, input}, st, sr},
       {"Invalid rank for input: input"}},
      {"element type the model refuses",
       {Tensor{"input", {1, 576}, input_as_ints}, st, sr},
       {"tensor(int64)", "tensor(float)"}},
      {"missing input", {in, st}, {"Missing Input: sr"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto outputs = (*session)->run(views_of(c.inputs));
    ASSERT_FALSE(outputs.has_value());
    for (const std::string& part : c.expected_parts) EXPECT_THAT(outputs.error(), HasSubstr(part));
  }

  const auto outputs = (*session)->run(views_of({in, st, sr}));
  ASSERT_TRUE(outputs.has_value()) << outputs.error();
  EXPECT_EQ(outputs->size(), 2u);
}

TEST(onnx_session, keeps_its_runtime_loaded) {
  // A separately loaded instance is used because the shared one could be kept alive by others, and
  // the test would then pass without the session holding anything.
  auto runtime = Runtime::load(LoadOptions{.library_path = installed_library_path()});
  ASSERT_TRUE(runtime.has_value()) << runtime.error();
  const auto model = test_support::read_bytes(BRISVALE_SILERO_MODEL);
  ASSERT_TRUE(model.has_value()) << model.error();
  auto session = Session::create(std::move(*runtime), *model);
  ASSERT_TRUE(session.has_value()) << session.error().message;
  // Drops whatever the caller may still hold after the move, so the session's own reference has to
  // keep the library loaded for the runs below.
  runtime->reset();

  const auto got = probabilities(**session, synthetic_audio(2));
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(got->size(), 2u);
}

TEST(onnx_session_run, concurrent_runs_match_one_thread) {
  const auto session = test_support::silero_session();
  ASSERT_TRUE(session.has_value()) << session.error();
  const std::vector<float> audio = synthetic_audio(40);
  const auto expected = probabilities(**session, audio);
  ASSERT_TRUE(expected.has_value()) << expected.error();

  constexpr size_t runners = 4;
  // Each slot starts as an error, so a thread that never stored its result fails the check instead
  // of passing unnoticed.
  std::vector<Result<std::vector<float>>> results(runners, error("not run"));
  std::vector<std::thread> threads;
  for (size_t i = 0; i < runners; ++i) {
    // The threads share the session and the audio, but probabilities() gives each its own stream;
    // a stream shared between threads would mix their recurrent states.
    threads.push_back(core::thread_name::spawn(
        "onnx-run-" + std::to_string(i), [&, i] { results[i] = probabilities(**session, audio); }));
  }
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < runners; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(results[i].has_value()) << results[i].error();
    // Exact equality, unlike the options test above: all passes use one session with the same
    // settings, so even the last digits must agree.
    EXPECT_EQ(*results[i], *expected);
  }
}

}  // namespace
}  // namespace platform::onnx
