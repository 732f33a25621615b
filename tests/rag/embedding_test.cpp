// The sentence embedding: token ids and hash embeddings against Python's own
// hash() (SipHash-1-3 under PYTHONHASHSEED=0), a stand-in model made with the
// onnx package against numpy's pooling, the ten-failure switch-off, the cache.
#include "rag/embedding.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "rag/context_intent.h"
#include "rag/siphash.h"
#include "support/files.h"

namespace {

namespace embedding = rag::embedding;

std::string run_python(const test_support::TempDir& dir, const std::string& code,
                       const std::string& args = "") {
  test_support::write_file(dir.file("script.py"), code);
  const std::string command = fmt::format("PYTHONHASHSEED=0 /usr/bin/python3 '{}' {}",
                                          dir.file("script.py").string(), args);
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

std::vector<double> numbers(const std::string& text) {
  std::istringstream in(text);
  std::vector<double> out;
  for (double v = 0; in >> v;) out.push_back(v);
  return out;
}

const std::vector<std::string>& sample_texts() {
  static const std::vector<std::string> texts = {"hello",
                                                 "Hello",
                                                 "caf\xC3\xA9 au lait",
                                                 "\xE6\x9D\xB1\xE4\xBA\xAC",
                                                 "a",
                                                 "exactly8",
                                                 "nine char",
                                                 "we decided to ship the release on friday",
                                                 std::string(400, 'z')};
  return texts;
}

TEST(RagEmbedding, TokenIdsAndHashEmbeddingsEqualPython) {
  test_support::TempDir dir("bv-rag-hash");
  {
    std::ofstream out(dir.file("texts.txt"), std::ios::binary);
    for (const std::string& t : sample_texts()) out << t << '\n';
  }
  const std::string python = R"(import sys, numpy as np
texts = open(sys.argv[1], 'rb').read().split(b'\n')[:-1]
for t in texts:
    h = hash(t + b'\xff') % 2**64
    v = np.array([(np.float32(((h >> (8 * (i % 8))) & 255)) / np.float32(255) - np.float32(0.5)) * np.float32(2) for i in range(384)], dtype=np.float32)
    for j in range(min(len(t), 384)):
        v[j] = (np.float32(t[j]) / np.float32(255) + v[j]) * np.float32(0.5)
    v = v / np.sqrt(np.sum(v.astype(np.float64) ** 2))
    print(h, h % 30000, ' '.join(repr(float(x)) for x in v))
)";
  const std::string out = run_python(dir, python, "'" + dir.file("texts.txt").string() + "'");
  std::istringstream lines(out);
  std::string line;
  std::size_t index = 0;
  while (std::getline(lines, line)) {
    ASSERT_LT(index, sample_texts().size());
    const std::string& text = sample_texts()[index++];
    std::istringstream fields(line);
    std::uint64_t hash = 0;
    std::int64_t id = 0;
    fields >> hash >> id;
    EXPECT_EQ(rag::siphash::hash_text(text), hash) << text;
    if (text.find(' ') == std::string::npos) {
      EXPECT_EQ(embedding::token_ids(text), std::vector<std::int64_t>{id}) << text;
    }
    std::string rest;
    std::getline(fields, rest);
    const std::vector<double> expected = numbers(rest);
    const std::vector<float> got = embedding::embed_hash(text);
    ASSERT_EQ(expected.size(), got.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_NEAR(got[i], expected[i], 2e-6) << text << " at " << i;
    }
  }
  EXPECT_EQ(index, sample_texts().size());
}

TEST(RagEmbedding, TokensSplitAtWhiteSpaceAndStopAt256) {
  std::string words;
  for (int i = 0; i < 300; ++i) words += fmt::format("w{}\u00A0\n ", i);
  const std::vector<std::int64_t> ids = embedding::token_ids(words);
  ASSERT_EQ(ids.size(), 256U);
  EXPECT_EQ(ids[255], static_cast<std::int64_t>(rag::siphash::hash_text("w255") % 30000));
  EXPECT_NE(embedding::token_ids("Word"), embedding::token_ids("word"));
}

TEST(RagEmbedding, FallbackCacheAndEmptyText) {
  embedding::TextEmbedding embedder;
  ASSERT_TRUE(embedder.init_model({"/nonexistent/a.onnx", "/nonexistent/b.onnx"}).has_value());
  EXPECT_FALSE(embedder.model_loaded());
  EXPECT_EQ(embedder.generate(" \n ").error(), "Cannot embed empty text");
  const auto a = embedder.generate("  same text  ");
  const auto b = embedder.generate("same text");
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(*a, embedding::embed_hash("same text"));
  EXPECT_EQ(embedder.cache_hits(), 1U);
  EXPECT_EQ(embedder.cache_misses(), 1U);
  EXPECT_EQ(embedder.calls(), 1U);
  double norm = 0;
  for (const float v : *a) norm += static_cast<double>(v) * v;
  EXPECT_NEAR(norm, 1.0, 1e-5);
  // 128 newer texts push the first one out of the cache.
  for (int i = 0; i < 128; ++i)
    ASSERT_TRUE(embedder.generate(fmt::format("text {}", i)).has_value());
  ASSERT_TRUE(embedder.generate("same text").has_value());
  EXPECT_EQ(embedder.cache_hits(), 1U);
  EXPECT_EQ(embedder.calls(), 130U);
}

// A model with the sentence model's inputs and a [1, n, 384] output made of
// fixed weights: out[t][w] = id_t * a[w] + mask_t * b[w] + type_t * c[w].
constexpr const char* stand_in_model = R"(import sys, onnx, numpy as np
from onnx import helper as h, TensorProto as T, numpy_helper as nh
def weights(seed):
    return (np.sin(np.arange(384, dtype=np.float32) * seed) * 0.001).astype(np.float32).reshape(1, 1, 384)
A, B, C = weights(1.3), weights(0.7), weights(2.1)
nodes, inits = [], [nh.from_array(np.array([2], dtype=np.int64), 'axes')]
for name, w in (('input_ids', A), ('attention_mask', B), ('token_type_ids', C)):
    inits.append(nh.from_array(w, 'w_' + name))
    nodes += [h.make_node('Cast', [name], ['f_' + name], to=T.FLOAT),
              h.make_node('Unsqueeze', ['f_' + name, 'axes'], ['u_' + name]),
              h.make_node('Mul', ['u_' + name, 'w_' + name], ['m_' + name])]
nodes += [h.make_node('Add', ['m_input_ids', 'm_attention_mask'], ['s']),
          h.make_node('Add', ['s', 'm_token_type_ids'], ['last_hidden_state'])]
ins = [h.make_tensor_value_info(n, T.INT64, [1, 'n']) for n in ('input_ids', 'attention_mask', 'token_type_ids')]
out = h.make_tensor_value_info('last_hidden_state', T.FLOAT, [1, 'n', 384])
model = h.make_model(h.make_graph(nodes, 'stand_in', ins, [out], inits), opset_imports=[h.make_opsetid('', 13)])
model.ir_version = 8
onnx.save(model, sys.argv[1])
words = sys.argv[2].split()
ids = np.array([hash(w.encode() + b'\xff') % 2**64 % 30000 for w in words], dtype=np.float32)
hidden = ids.reshape(-1, 1) * A.reshape(1, 384) + B.reshape(1, 384)
pooled = hidden.mean(axis=0)
pooled = pooled / np.linalg.norm(pooled)
print(' '.join(repr(float(x)) for x in pooled))
)";

constexpr const char* broken_model = R"(import sys, onnx
from onnx import helper as h, TensorProto as T
node = h.make_node('Cast', ['input_ids'], ['out'], to=T.FLOAT)
g = h.make_graph([node], 'broken', [h.make_tensor_value_info('input_ids', T.INT64, [1, 'n'])],
                 [h.make_tensor_value_info('out', T.FLOAT, [1, 'n'])])
model = h.make_model(g, opset_imports=[h.make_opsetid('', 13)])
model.ir_version = 8
onnx.save(model, sys.argv[1])
)";

TEST(RagEmbedding, StandInModelPoolsLikeNumpy) {
  test_support::TempDir dir("bv-rag-model");
  const std::string text = "  the quick brown fox  ";
  const std::string expected_text =
      run_python(dir, stand_in_model,
                 fmt::format("'{}' '{}'", dir.file("all-MiniLM-L6-v2.onnx").string(), text));
  const std::vector<double> expected = numbers(expected_text);
  ASSERT_EQ(expected.size(), 384U);

  embedding::TextEmbedding embedder;
  const Status loaded =
      embedder.init_model({dir.file("missing.onnx"), dir.file("all-MiniLM-L6-v2.onnx")});
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  ASSERT_TRUE(embedder.model_loaded());
  const auto got = embedder.generate(text);
  ASSERT_TRUE(got.has_value()) << got.error();
  ASSERT_EQ(got->size(), 384U);
  for (std::size_t i = 0; i < 384; ++i) ASSERT_NEAR((*got)[i], expected[i], 1e-5) << i;
  EXPECT_EQ(embedder.errors(), 0U);
  // Loading again leaves the session as it is.
  EXPECT_TRUE(embedder.init_model({dir.file("all-MiniLM-L6-v2.onnx")}).has_value());
}

TEST(RagEmbedding, TenFailedRunsSwitchTheModelOff) {
  test_support::TempDir dir("bv-rag-broken");
  run_python(dir, broken_model, "'" + dir.file("model.onnx").string() + "'");
  embedding::TextEmbedding embedder;
  ASSERT_TRUE(embedder.init_model({dir.file("model.onnx")}).has_value());
  for (int i = 0; i < 10; ++i) {
    const std::string text = fmt::format("failing text {}", i);
    const auto got = embedder.generate(text);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, embedding::embed_hash(text));
  }
  EXPECT_EQ(embedder.errors(), 10U);
  ASSERT_TRUE(embedder.generate("after the switch-off").has_value());
  EXPECT_EQ(embedder.errors(), 10U);
  EXPECT_TRUE(embedder.model_loaded());
}

// Token vectors sin(id x w) with fixed w: different texts point in nearly
// orthogonal directions, the same text in the same one.
constexpr const char* sine_model = R"(import sys, onnx, numpy as np
from onnx import helper as h, TensorProto as T, numpy_helper as nh
w = (np.arange(1, 385, dtype=np.float32) * 0.7391).reshape(1, 1, 384)
nodes = [h.make_node('Cast', ['input_ids'], ['f'], to=T.FLOAT),
         h.make_node('Unsqueeze', ['f', 'axes'], ['u']),
         h.make_node('Mul', ['u', 'w'], ['m']),
         h.make_node('Sin', ['m'], ['last_hidden_state'])]
inits = [nh.from_array(np.array([2], dtype=np.int64), 'axes'), nh.from_array(w, 'w')]
g = h.make_graph(nodes, 'sine', [h.make_tensor_value_info('input_ids', T.INT64, [1, 'n'])],
                 [h.make_tensor_value_info('last_hidden_state', T.FLOAT, [1, 'n', 384])], inits)
model = h.make_model(g, opset_imports=[h.make_opsetid('', 13)])
model.ir_version = 8
onnx.save(model, sys.argv[1])
)";

TEST(RagEmbedding, ContextIntentNeedsTheModelAndAnswersAnExemplar) {
  embedding::TextEmbedding without_model;
  EXPECT_EQ(
      rag::context_intent::classify_context_intent(without_model, "what did we cover").value(),
      std::nullopt);

  test_support::TempDir dir("bv-rag-sine");
  run_python(dir, sine_model, "'" + dir.file("model.onnx").string() + "'");
  embedding::TextEmbedding embedder;
  ASSERT_TRUE(embedder.init_model({dir.file("model.onnx")}).has_value());
  ASSERT_TRUE(embedder.model_loaded());
  EXPECT_EQ(rag::context_intent::classify_context_intent(embedder, " \n ").value(), std::nullopt);
  EXPECT_EQ(rag::context_intent::classify_context_intent(embedder, "what did we cover").value(),
            "meeting_recap");
  EXPECT_EQ(rag::context_intent::classify_context_intent(embedder, "explain that point").value(),
            "conversation_answer");
}

TEST(RagEmbedding, PoolingChecksShapeAndSize) {
  const std::vector<float> data(6, 1.0F);
  EXPECT_EQ(embedding::mean_pooling(std::vector<std::int64_t>{1, 6}, data, 6).error(),
            "Unexpected tensor shape: [1, 6]");
  EXPECT_EQ(embedding::mean_pooling(std::vector<std::int64_t>{1, 2, 4}, data, 2).error(),
            "Tensor size mismatch: expected 8, got 6");
  const auto pooled = embedding::mean_pooling(std::vector<std::int64_t>{1, 2, 3},
                                              std::vector<float>{1, 2, 3, 3, 4, 5}, 2);
  EXPECT_EQ(*pooled, (std::vector<float>{2, 3, 4}));
  std::vector<float> zero(3, 0.0F);
  embedding::l2_normalize(zero);
  EXPECT_EQ(zero, std::vector<float>(3, 0.0F));
}

TEST(RagEmbedding, ModelCandidates) {
  const auto release = embedding::model_candidates("/opt/app/bin", false);
  ASSERT_EQ(release.size(), 3U);
  EXPECT_EQ(release[1], std::filesystem::path("/opt/app/bin/models/all-MiniLM-L6-v2.onnx"));
  EXPECT_EQ(embedding::model_candidates("/opt/app/bin", true).size(), 5U);
}

}  // namespace
