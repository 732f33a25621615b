/*
 * Generates small ONNX embedding models and computes the same embeddings independently in NumPy,
 * so tests can compare the two. with_weights() puts one set of weight formulas into both Python
 * scripts, which keeps the sides equal without a weights file. make_standin() runs the script that
 * saves a model, and numpy_standin_embedding() passes frames and result through float files.
 */
#include "speaker_verification/standin_models.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "speaker_verification/audio_fixture.h"

namespace sv_test {
namespace {

// Uses D, so the marker has to come after the line that sets D in each script. `s` makes the
// length input visible: with D = 192, a length of 100 adds 0.01 to the first value and 1.92 to the
// last.
constexpr const char* weights_code = R"(
W = (np.sin(np.arange(80 * D).reshape(80, D) * 0.37) * 0.3).astype(np.float32)
b = (np.cos(np.arange(D) * 0.11) * 0.1).astype(np.float32)
s = ((np.arange(D) + 1) * 1e-4).astype(np.float32)
)";

// The graph averages tanh(x W + b) over time and adds length * s; "one_input" has no length and
// skips that term. Where a variant has two outputs, the first is the negated embedding, so reading
// the wrong one flips every sign.
constexpr const char* model_code = R"(import sys
import numpy as np
import onnx
from onnx import helper as h, TensorProto as T, numpy_helper as nh
variant = sys.argv[2]
D = 256 if variant == "wide" else 192
{weights}
init = [nh.from_array(W, "W"), nh.from_array(b, "b"), nh.from_array(s, "s"),
        nh.from_array(np.zeros((1,), np.float32), "zero")]
nodes = [
    h.make_node("Transpose", ["audio_signal"], ["xt"], perm=[0, 2, 1]),
    h.make_node("MatMul", ["xt", "W"], ["proj"]),
    h.make_node("Add", ["proj", "b"], ["pre"]),
    h.make_node("Tanh", ["pre"], ["act"]),
    h.make_node("ReduceMean", ["act"], ["pooled"], axes=[1], keepdims=0),
]
inputs = [h.make_tensor_value_info("audio_signal", T.FLOAT, [1, 80, "T"])]
if variant == "one_input":
    nodes.append(h.make_node("Identity", ["pooled"], ["raw"]))
else:
    inputs.append(h.make_tensor_value_info("length", T.INT64, [1]))
    nodes += [h.make_node("Cast", ["length"], ["lf"], to=T.FLOAT),
              h.make_node("Mul", ["lf", "s"], ["ramp"]),
              h.make_node("Add", ["pooled", "ramp"], ["raw"])]
out = lambda name, width: h.make_tensor_value_info(name, T.FLOAT, [1, width])
if variant == "zeros":
    nodes.append(h.make_node("Mul", ["raw", "zero"], ["embs"]))
    outputs = [out("embs", D)]
elif variant == "emb_then_embs":
    nodes += [h.make_node("Neg", ["raw"], ["speaker_emb"]), h.make_node("Identity", ["raw"], ["embs"])]
    outputs = [out("speaker_emb", D), out("embs", D)]
elif variant == "logits_and_emb":
    nodes += [h.make_node("Neg", ["raw"], ["logits"]), h.make_node("Identity", ["raw"], ["speaker_emb"])]
    outputs = [out("logits", D), out("speaker_emb", D)]
elif variant == "only_logits":
    nodes.append(h.make_node("Identity", ["raw"], ["logits"]))
    outputs = [out("logits", D)]
else:
    nodes.append(h.make_node("Identity", ["raw"], ["embs"]))
    outputs = [out("embs", D)]
graph = h.make_graph(nodes, "standin", inputs, outputs, init)
model = h.make_model(graph, opset_imports=[h.make_opsetid("", 13)])
model.ir_version = 8
onnx.checker.check_model(model)
onnx.save(model, sys.argv[1])
)";

// Frames arrive one per row, so the transpose of the graph is not needed. A length of 0 removes
// the ramp, which matches the "one_input" model.
constexpr const char* reference_code = R"(import sys
import numpy as np
D = int(sys.argv[4])
{weights}
F = np.fromfile(sys.argv[1], dtype=np.float32).reshape(-1, 80).astype(np.float64)
e = np.tanh(F @ W.astype(np.float64) + b).mean(axis=0) + float(sys.argv[3]) * s
e.astype(np.float32).tofile(sys.argv[2])
)";

// These words must equal the ones the model script compares with. The script does not reject an
// unknown word: it would build the plain 192-wide "embs" model.
const char* name_of(Standin v) {
  switch (v) {
    case Standin::embs:
      return "embs";
    case Standin::emb_then_embs:
      return "emb_then_embs";
    case Standin::logits_and_emb:
      return "logits_and_emb";
    case Standin::only_logits:
      return "only_logits";
    case Standin::wide:
      return "wide";
    case Standin::one_input:
      return "one_input";
    case Standin::zeros:
      return "zeros";
  }
  return "embs";
}

std::string with_weights(const char* code) {
  std::string text = code;
  const std::string marker = "{weights}";
  // The text must contain the marker: without it find() gives npos and replace() throws
  // std::out_of_range.
  text.replace(text.find(marker), marker.size(), weights_code);
  return text;
}

}  // namespace

std::filesystem::path make_standin(const test_support::TempDir& dir, Standin variant) {
  const auto script = dir.file("make_standin.py");
  // The variant is part of the name, so models of several variants can share a folder.
  const auto model = dir.file(fmt::format("standin_{}.onnx", name_of(variant)));
  test_support::write_file(script, with_weights(model_code));
  run_ok(fmt::format("/usr/bin/python3 {} {} {}", quote(script), quote(model), name_of(variant)));
  return model;
}

// `width` has to be the model's D, 256 for "wide" and 192 otherwise, and each frame needs 80
// values for the rows to line up. A second call in the same folder overwrites the files of the
// first.
std::vector<float> numpy_standin_embedding(const test_support::TempDir& dir,
                                           const std::vector<std::vector<float>>& frames,
                                           long length, int width) {
  std::vector<float> flat;
  for (const auto& f : frames) flat.insert(flat.end(), f.begin(), f.end());
  write_floats(dir.file("frames.f32"), flat);
  test_support::write_file(dir.file("reference.py"), with_weights(reference_code));
  run_ok(fmt::format("/usr/bin/python3 {} {} {} {} {}", quote(dir.file("reference.py")),
                     quote(dir.file("frames.f32")), quote(dir.file("embedding.f32")), length,
                     width));
  return read_floats(dir.file("embedding.f32"));
}

}  // namespace sv_test
