// The sentence embedding: hash embeddings against Python's own hash()
// (SipHash-1-3 under PYTHONHASHSEED=0), the WordPiece ids against a reference
// tokenisation written out by hand, a stand-in model with the sentence model's
// input and output names made with the onnx package against numpy's pooling of
// those ids, spaces, the ten-failure switch-off, the cache.
#include "rag/embedding.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fake_sentence_model.h"
#include "rag/context_intent.h"
#include "rag/siphash.h"
#include "rag/wordpiece.h"
#include "support/files.h"

namespace {

namespace embedding = rag::embedding;

// Saves the code as script.py in the test's folder, runs it through the shell and returns what it
// prints to standard output. PYTHONHASHSEED=0 fixes the key of hash(); otherwise Python picks a
// new one for each process and no expected hash could be reproduced. The arguments are pasted into
// the command as they stand, so callers put their own quotes around paths.
std::string run_python(const test_support::TempDir& dir, const std::string& code,
                       const std::string& args = "") {
  test_support::write_file(dir.file("script.py"), code);
  const std::string command = fmt::format("PYTHONHASHSEED=0 /usr/bin/python3 '{}' {}",
                                          dir.file("script.py").string(), args);
  FILE* pipe = popen(command.c_str(), "r");
  // No failure is recorded here. The callers notice the empty result through their own checks: a
  // count of lines, a count of numbers, or a model that has to load.
  if (pipe == nullptr) return "";
  std::string out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  // The loop above has read to the end of the output, so the script is never cut off while
  // printing. pclose then waits for it and gives its exit status. A failed script marks the test
  // as failed but does not stop it, and the output so far is still returned.
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

// Reads numbers separated by white space and stops without an error at the first word that is not
// one: "0.5 -1 x 2" gives {0.5, -1}. Callers therefore compare the count before they compare
// values.
std::vector<double> numbers(const std::string& text) {
  std::istringstream in(text);
  std::vector<double> out;
  for (double v = 0; in >> v;) out.push_back(v);
  return out;
}

// The lengths lie around the eight-byte blocks that SipHash works in: with the closing 0xFF byte,
// "exactly8" hashes 9 bytes and "a" hashes 2. The accented and CJK texts hold bytes above 127,
// which must count as unsigned. The 400 letters are longer than the 384 dimensions, so the last 16
// reach the vector only through the hash. No text may contain a newline, because the hash test
// writes one text a line.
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

TEST(RagEmbedding, HashEmbeddingsEqualPython) {
  test_support::TempDir dir("bv-rag-hash");
  {
    // The block around this closes the stream, so all the texts are in the file before the script
    // opens it.
    std::ofstream out(dir.file("texts.txt"), std::ios::binary);
    for (const std::string& t : sample_texts()) out << t << '\n';
  }
  // Prints one line for each text: the hash as an unsigned number, then 384 values. Value i starts
  // from byte i % 8 of the hash, lowest byte first, scaled so that 0 gives -1 and 255 gives 1.
  // Where the text has a byte j, the value becomes the mean of that and the byte over 255: for 'a'
  // (97) over a hash byte of 255, (0.380 + 1) / 2 = 0.690. The vector is scaled to length 1 at the
  // end. The [:-1] drops the empty piece after the last newline.
  const std::string python = R"(import sys, numpy as np
texts = open(sys.argv[1], 'rb').read().split(b'\n')[:-1]
for t in texts:
    h = hash(t + b'\xff') % 2**64
    v = np.array([(np.float32(((h >> (8 * (i % 8))) & 255)) / np.float32(255) - np.float32(0.5)) * np.float32(2) for i in range(384)], dtype=np.float32)
    for j in range(min(len(t), 384)):
        v[j] = (np.float32(t[j]) / np.float32(255) + v[j]) * np.float32(0.5)
    v = v / np.sqrt(np.sum(v.astype(np.float64) ** 2))
    print(h, ' '.join(repr(float(x)) for x in v))
)";
  const std::string out = run_python(dir, python, "'" + dir.file("texts.txt").string() + "'");
  std::istringstream lines(out);
  std::string line;
  std::size_t index = 0;
  while (std::getline(lines, line)) {
    // Must come before the lookup below: a surplus line of output would otherwise index past the
    // end of the texts.
    ASSERT_LT(index, sample_texts().size());
    const std::string& text = sample_texts()[index++];
    std::istringstream fields(line);
    // Read as an integer and not through numbers(), since a double cannot hold every 64-bit value
    // exactly.
    std::uint64_t hash = 0;
    fields >> hash;
    EXPECT_EQ(rag::siphash::hash_text(text), hash) << text;
    std::string rest;
    std::getline(fields, rest);
    const std::vector<double> expected = numbers(rest);
    const std::vector<float> got = embedding::embed_hash(text);
    ASSERT_EQ(expected.size(), got.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      // A tolerance, not equality: both sides round to 32-bit floats along the way and may sum in
      // a different order.
      ASSERT_NEAR(got[i], expected[i], 2e-6) << text << " at " << i;
    }
  }
  // Without this the test would pass on empty output, as the loop would never run.
  EXPECT_EQ(index, sample_texts().size());
}

// Missing model files are no error: init_model succeeds and the embedder answers with hash
// embeddings. The rest follows the counters through one text, its repeat and its eviction.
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
  // Two requests, one miss and one hit: the text is trimmed before it is looked up, so both
  // spellings share an entry. The blank text refused above shows up in none of the three counters.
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
  // The first text, the 128 newer ones and the first again: 1 + 128 + 1. The hit count stays at 1
  // because the last request had to be computed anew.
  EXPECT_EQ(embedder.calls(), 130U);
}

// The vocabulary of the tokeniser cases, one token a line: a token's id is its
// line number.
const std::vector<std::string>& vocabulary_lines() {
  // Ids count from zero, so "[UNK]" is 1, "[CLS]" 2, "[SEP]" 3, "the" 4 and "##a" 35. Pieces with
  // "##" only continue a word. The expected ids in the tests are written as plain numbers, so a
  // new token belongs at the end; one put in the middle shifts every id after it.
  static const std::vector<std::string> lines = {
      "[PAD]", "[UNK]", "[CLS]",  "[SEP]", "the",      "cafe",         "##s",          ",",
      ".",     "!",     "launch", "un",    "##believ", "##able",       "we",           "'",
      "t",     "don",   "resume", "naive", "?",        "\xE6\x9D\xB1", "\xE4\xBA\xAC", "-",
      "state", "of",    "art",    "uber",  "april",    "postpone",     "##d",          "a",
      "$",     "5",     "##0",    "##a"};
  return lines;
}

// Every line ends in a newline, the last one too, so a test can append a further token directly.
std::string vocabulary_text() {
  std::string text;
  for (const std::string& line : vocabulary_lines()) text += line + "\n";
  return text;
}

// Each text and its ids by BERT's uncased rules (clean, CJK apart, white space,
// lower case, accents stripped, punctuation apart, longest pieces, [UNK]),
// worked out by hand over vocabulary_lines().
TEST(RagWordPiece, IdsEqualTheReferenceTokenisation) {
  const auto vocabulary = rag::wordpiece::Vocabulary::parse(vocabulary_text(), "test");
  ASSERT_TRUE(vocabulary.has_value()) << vocabulary.error();
  using Ids = std::vector<std::int64_t>;
  // The ids include the [CLS] in front and the [SEP] behind, which is why even an empty text gives
  // {2, 3}.
  struct Case {
    std::string text;
    Ids ids;
  };
  // "Unbelievable" is spelled 11, 12, 13 from "un", "##believ" and "##able". If any rest of a word
  // cannot be spelled, the whole word is a single [UNK]: "the\x07launch" joins to "thelaunch",
  // which begins with "the" but has no "##launch" to go on with, so it gives 1 and not 4 followed
  // by 1.
  const std::vector<Case> cases = {
      {"The caf\xC3\xA9!", {2, 4, 5, 9, 3}},
      {"CAF\xC3\x89S, r\xC3\xA9sum\xC3\xA9.", {2, 5, 6, 7, 18, 8, 3}},
      {"Unbelievable launch", {2, 11, 12, 13, 10, 3}},
      {"We don't know", {2, 14, 17, 15, 16, 1, 3}},
      // A no-break space separates; ideographs stand alone.
      {"nai\xCC\x88ve\xC2\xA0\xE6\x9D\xB1\xE4\xBA\xAC", {2, 19, 21, 22, 3}},
      {"state-of-the-art", {2, 24, 23, 25, 23, 4, 23, 26, 3}},
      // A tab separates; a zero-width space (a format character) is dropped.
      {"\xC3\x9C"
       "ber\tpostponed\xE2\x80\x8B?",
       {2, 27, 29, 30, 20, 3}},
      {"$50", {2, 32, 33, 34, 3}},
      // A control character is dropped without separating.
      {"the\x07launch", {2, 1, 3}},
      {"  the\r\nlaunch  ", {2, 4, 10, 3}},
      // Unicode punctuation outside the vocabulary.
      {"launch\xE2\x80\xA6", {2, 10, 1, 3}},
      {"don\xE2\x80\x99t", {2, 17, 1, 16, 3}},
      // Ill-formed UTF-8 becomes U+FFFD, which is dropped.
      {"the \xFF launch", {2, 4, 10, 3}},
      {"", {2, 3}},
      {" \n ", {2, 3}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rag::wordpiece::encode(*vocabulary, c.text, 256), c.ids) << c.text;
  }
  // A word of 100 characters is spelled; one of 101 is unknown.
  Ids hundred{2, 31};
  // 99 copies of id 35: the first letter is the word-initial "a" (31) and each later one is "##a".
  // With both markers that makes 102 ids, well under the limit of 256.
  hundred.insert(hundred.end(), 99, 35);
  hundred.push_back(3);
  EXPECT_EQ(rag::wordpiece::encode(*vocabulary, std::string(100, 'a'), 256), hundred);
  // The length alone decides here, since every letter could be spelled with the vocabulary.
  EXPECT_EQ(rag::wordpiece::encode(*vocabulary, std::string(101, 'a'), 256), (Ids{2, 1, 3}));
  // At most 256 ids: [CLS], the first 254 pieces, [SEP].
  std::string words;
  for (int i = 0; i < 300; ++i) words += "the ";
  const Ids limited = rag::wordpiece::encode(*vocabulary, words, 256);
  ASSERT_EQ(limited.size(), 256U);
  EXPECT_EQ(limited.front(), 2);
  // Index 254 holds the last piece kept and index 255 the [SEP]. The cut is made among the pieces,
  // so the end marker survives it.
  EXPECT_EQ(limited[254], 4);
  EXPECT_EQ(limited.back(), 3);
  // A limit of 4 leaves room for two pieces between the markers: "state" and "-".
  EXPECT_EQ(rag::wordpiece::encode(*vocabulary, "state-of-the-art", 4), (Ids{2, 24, 23, 3}));
}

// [CLS], [SEP] and [UNK] are looked up while parsing, so a vocabulary without [UNK] is refused at
// once, with the given name in the message. [PAD] is not required: the second vocabulary has none
// and parses.
TEST(RagWordPiece, VocabularyNeedsItsSpecialTokens) {
  EXPECT_EQ(rag::wordpiece::Vocabulary::parse("[CLS]\n[SEP]\nthe\n", "v.txt").error(),
            "Text embedding vocabulary v.txt lacks [UNK]");
  // Covers Windows line ends and a last line without a newline. A '\r' left on the tokens would
  // hide the special ones from the lookup, and "the" must still count as the fourth token.
  const auto crlf = rag::wordpiece::Vocabulary::parse("[UNK]\r\n[CLS]\r\n[SEP]\r\nthe", "v");
  ASSERT_TRUE(crlf.has_value());
  EXPECT_EQ(crlf->id("the"), 3);
  EXPECT_EQ(crlf->cls(), 1);
  EXPECT_EQ(crlf->size(), 4U);
}

// A model with the sentence model's inputs and output: out[t][w] = id_t * a[w] +
// mask_t * b[w] + type_t * c[w]; argv[2] holds the ids numpy pools.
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
ids = np.array([float(i) for i in sys.argv[2].split(',')], dtype=np.float32)
hidden = ids.reshape(-1, 1) * A.reshape(1, 384) + B.reshape(1, 384)
pooled = hidden.mean(axis=0)
pooled = pooled / np.linalg.norm(pooled)
print(' '.join(repr(float(x)) for x in pooled))
)";

// Accepts token ids as a sentence model does, but returns them merely cast to float, in the shape
// [1, n] with no axis of 384 values. It therefore loads, while no run of it yields a sentence
// embedding.
constexpr const char* broken_model = R"(import sys, onnx
from onnx import helper as h, TensorProto as T
node = h.make_node('Cast', ['input_ids'], ['out'], to=T.FLOAT)
g = h.make_graph([node], 'broken', [h.make_tensor_value_info('input_ids', T.INT64, [1, 'n'])],
                 [h.make_tensor_value_info('out', T.FLOAT, [1, 'n'])])
model = h.make_model(g, opset_imports=[h.make_opsetid('', 13)])
model.ir_version = 8
onnx.save(model, sys.argv[1])
)";

// Checks tokeniser, model run and pooling in one go. The script is handed the ids 2,4,5,9,3 for
// "The café!" and pools them with numpy, while the embedder gets only the text, so a wrong id
// gives a different vector. The type ids are zero, so numpy leaves the third weight out.
TEST(RagEmbedding, StandInModelGetsTheWordPieceIds) {
  test_support::TempDir dir("bv-rag-model");
  const std::string text = "  The caf\xC3\xA9!  ";
  const std::string expected_text =
      run_python(dir, stand_in_model,
                 fmt::format("'{}' 2,4,5,9,3", dir.file("all-MiniLM-L6-v2.onnx").string()));
  const std::vector<double> expected = numbers(expected_text);
  // Also stops the test when the script printed nothing, before the loop below indexes the
  // expected values.
  ASSERT_EQ(expected.size(), 384U);

  // Without its vocabulary the model is not used.
  embedding::TextEmbedding without_vocabulary;
  // A model file that is present but lacks its vocabulary is an error, unlike a missing model
  // file, which init_model passes over. The embedder stays in the hash space.
  const Status refused = without_vocabulary.init_model({dir.file("all-MiniLM-L6-v2.onnx")});
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("Failed to read text embedding vocabulary "))
      << refused.error();
  EXPECT_FALSE(without_vocabulary.model_loaded());
  EXPECT_EQ(without_vocabulary.space(), embedding::hash_space);

  // The vocabulary is found by the model's own name beside it, with .vocab.txt in place of .onnx.
  test_support::write_file(dir.file("all-MiniLM-L6-v2.vocab.txt"), vocabulary_text());
  embedding::TextEmbedding embedder;
  const Status loaded =
      embedder.init_model({dir.file("missing.onnx"), dir.file("all-MiniLM-L6-v2.onnx")});
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  ASSERT_TRUE(embedder.model_working());
  const auto got = embedder.embed(text);
  ASSERT_TRUE(got.has_value()) << got.error();
  ASSERT_EQ(got->values.size(), 384U);
  for (std::size_t i = 0; i < 384; ++i) ASSERT_NEAR(got->values[i], expected[i], 1e-5) << i;
  // A failed run would be hidden behind a hash embedding, also of 384 values, so the error count
  // is checked as well as the vector.
  EXPECT_EQ(embedder.errors(), 0U);
  EXPECT_TRUE(got->space.starts_with("all-MiniLM-L6-v2:")) << got->space;
  EXPECT_EQ(got->space, embedder.space());
  // Loading again leaves the model as it is.
  EXPECT_TRUE(embedder.init_model({dir.file("all-MiniLM-L6-v2.onnx")}).has_value());

  // Another vocabulary beside the same model file is another space.
  test_support::write_file(dir.file("all-MiniLM-L6-v2.vocab.txt"), vocabulary_text() + "extra\n");
  embedding::TextEmbedding other;
  ASSERT_TRUE(other.init_model({dir.file("all-MiniLM-L6-v2.onnx")}).has_value());
  // The space has to depend on the vocabulary's content and not just on the model's name: other
  // token ids lead to other vectors, and vectors of two spaces must not be compared.
  EXPECT_NE(other.space(), embedder.space());
  EXPECT_TRUE(other.space().starts_with("all-MiniLM-L6-v2:"));
}

// A failed run is not passed on to the caller: embed() answers with the hash embedding, labelled
// with the hash space, and counts the error. After the tenth the model is not run again.
TEST(RagEmbedding, TenFailedRunsSwitchTheModelOff) {
  test_support::TempDir dir("bv-rag-broken");
  run_python(dir, broken_model, "'" + dir.file("model.onnx").string() + "'");
  test_support::write_file(dir.file("model.vocab.txt"), vocabulary_text());
  embedding::TextEmbedding embedder;
  ASSERT_TRUE(embedder.init_model({dir.file("model.onnx")}).has_value());
  const std::string model_space = embedder.space();
  EXPECT_NE(model_space, embedding::hash_space);
  for (int i = 0; i < 10; ++i) {
    // A different text each time, so that no request can be answered from the cache and each one
    // has to try the model.
    const std::string text = fmt::format("failing text {}", i);
    const auto got = embedder.embed(text);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->values, embedding::embed_hash(text));
    EXPECT_EQ(got->space, embedding::hash_space);
  }
  EXPECT_EQ(embedder.errors(), 10U);
  ASSERT_TRUE(embedder.generate("after the switch-off").has_value());
  // Still 10: the eleventh text went straight to the hash embedding without trying the model.
  EXPECT_EQ(embedder.errors(), 10U);
  EXPECT_TRUE(embedder.model_loaded());
  // model_loaded() stays true after the switch-off, so code that needs sentence vectors has to ask
  // model_working(). In the same way space() falls back to the hash space while model_space()
  // keeps the model's own.
  EXPECT_FALSE(embedder.model_working());
  EXPECT_EQ(embedder.space(), embedding::hash_space);
  EXPECT_EQ(embedder.model_space(), model_space);
  // A switched-off model counts as missing for the context intent.
  EXPECT_EQ(rag::context_intent::classify_context_intent(embedder, "what did we cover").value(),
            std::nullopt);
}

// One text is asked for three times: a miss in the hash space, a miss after the model is
// installed, then a hit on the model's embedding. That gives the one hit and two misses checked
// below.
TEST(RagEmbedding, CachedEmbeddingsKeepToTheirSpace) {
  embedding::TextEmbedding embedder;
  const auto before = embedder.embed("budget for the launch");
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(before->space, embedding::hash_space);
  // The model arrives: the cached hash embedding is not handed out as its.
  ASSERT_TRUE(embedder.install_model(std::make_shared<rag_test::FakeSentenceModel>()).has_value());
  const auto after = embedder.embed("budget for the launch");
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->space, "fake-model:1");
  EXPECT_NE(after->values, before->values);
  EXPECT_EQ(embedder.embed("budget for the launch")->values, after->values);
  EXPECT_EQ(embedder.cache_hits(), 1U);
  // An embedder takes one model only; a second install is refused.
  EXPECT_EQ(embedder.install_model(std::make_shared<rag_test::FakeSentenceModel>()).error(),
            "Failed to store ONNX session");
  // The uncached form neither reads nor fills the cache.
  const auto once = embedder.embed_uncached("a text seen once");
  ASSERT_TRUE(once.has_value());
  // Unchanged by the uncached request, although its text had not been seen before.
  EXPECT_EQ(embedder.cache_misses(), 2U);
  EXPECT_EQ(embedder.embed_uncached("  ").error(), "Cannot embed empty text");
}

// Tells from a text and its vector which space the vector came from: one equal to the hash
// embedding of the trimmed text is in the hash space, any other is put down to the model.
TEST(RagEmbedding, SpaceOfAVector) {
  const std::vector<float> hashed = embedding::embed_hash("budget talk");
  EXPECT_EQ(embedding::space_of("  budget talk ", hashed), embedding::hash_space);
  std::vector<float> other = hashed;
  other[0] += 0.5F;
  // The changed vector is no hash embedding of this text, but with no model present there is no
  // other space to name.
  EXPECT_EQ(embedding::space_of("budget talk", other), embedding::hash_space);
  // Not passed to anything below, yet its existence changes the answer for the changed vector from
  // the hash space to "fake-model:2". It must stay in scope until the last check.
  rag_test::FakeModelEmbedder model("fake-model:2");
  EXPECT_EQ(embedding::space_of("budget talk", hashed), embedding::hash_space);
  EXPECT_EQ(embedding::space_of("budget talk", other), "fake-model:2");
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

// The intent is read from how close a question's vector lies to those of example phrases, which
// needs the sentence model. Without one the answer is an empty optional and not an error.
TEST(RagEmbedding, ContextIntentNeedsTheModelAndAnswersAnExemplar) {
  embedding::TextEmbedding without_model;
  EXPECT_EQ(
      rag::context_intent::classify_context_intent(without_model, "what did we cover").value(),
      std::nullopt);

  test_support::TempDir dir("bv-rag-sine");
  run_python(dir, sine_model, "'" + dir.file("model.onnx").string() + "'");
  // The words of the example phrases, each a token of its own.
  std::string vocabulary = "[PAD]\n[UNK]\n[CLS]\n[SEP]\n";
  // A word missing here would become [UNK], and phrases that differ only in such words would get
  // the same vector. When the example phrases change, their words have to be added.
  for (const char* word :
       {"what",     "is",      "blocking", "us",      "stopping", "progress",   "in",     "our",
        "way",      "risks",   "are",      "we",      "facing",   "do",         "need",   "to",
        "next",     "who",     "doing",    "the",     "follow",   "ups",        "should", "happen",
        "after",    "this",    "where",    "things",  "right",    "now",        "how",    "work",
        "going",    "give",    "daily",    "update",  "current",  "these",      "two",    "differ",
        "which",    "option",  "better",   "changed", "between",  "them",       "gap",    "here",
        "happened", "so",      "far",      "go",      "over",     "discussion", "did",    "cover",
        "overall",  "picture", "i",        "reply",   "that",     "help",       "me",     "answer",
        "put",      "wording", "tell",     "more",    "about",    "why",        "case",   "explain",
        "point",    "does",    "mean"}) {
    vocabulary += std::string(word) + "\n";
  }
  test_support::write_file(dir.file("model.vocab.txt"), vocabulary);
  embedding::TextEmbedding embedder;
  ASSERT_TRUE(embedder.init_model({dir.file("model.onnx")}).has_value());
  ASSERT_TRUE(embedder.model_working());
  // Blank text also gives no intent, whereas generate() reports an error for it.
  EXPECT_EQ(rag::context_intent::classify_context_intent(embedder, " \n ").value(), std::nullopt);
  EXPECT_EQ(rag::context_intent::classify_context_intent(embedder, "What did we cover?").value(),
            "meeting_recap");
  EXPECT_EQ(rag::context_intent::classify_context_intent(embedder, "explain that point").value(),
            "conversation_answer");
}

// Pooling takes the mean over the tokens and leaves the length alone; scaling to length 1 is a
// separate step.
TEST(RagEmbedding, PoolingChecksShapeAndSize) {
  const std::vector<float> data(6, 1.0F);
  // The six values would fit this shape, so it is refused for having two axes instead of three.
  EXPECT_EQ(embedding::mean_pooling(std::vector<std::int64_t>{1, 6}, data, 6).error(),
            "Unexpected tensor shape: [1, 6]");
  // Three axes, but 1 x 2 x 4 asks for 8 values and only 6 are there.
  EXPECT_EQ(embedding::mean_pooling(std::vector<std::int64_t>{1, 2, 4}, data, 2).error(),
            "Tensor size mismatch: expected 8, got 6");
  const auto pooled = embedding::mean_pooling(std::vector<std::int64_t>{1, 2, 3},
                                              std::vector<float>{1, 2, 3, 3, 4, 5}, 2);
  // The tokens (1, 2, 3) and (3, 4, 5) average to (2, 3, 4).
  EXPECT_EQ(*pooled, (std::vector<float>{2, 3, 4}));
  std::vector<float> zero(3, 0.0F);
  embedding::l2_normalize(zero);
  // A vector of length zero is left as it is; dividing by its length would fill it with NaN.
  EXPECT_EQ(zero, std::vector<float>(3, 0.0F));
}

// The flag adds three development places behind the four release ones. The order counts, as
// init_model goes through the list and skips missing files.
TEST(RagEmbedding, ModelCandidates) {
  const auto release = embedding::model_candidates("/opt/app/lib/brisvale", false);
  ASSERT_EQ(release.size(), 4U);
  EXPECT_EQ(release[0],
            std::filesystem::path("/opt/app/lib/brisvale/resources/models/all-MiniLM-L6-v2.onnx"));
  EXPECT_EQ(release[2], std::filesystem::path("/opt/app/lib/brisvale/models/all-MiniLM-L6-v2.onnx"));
  const auto dev = embedding::model_candidates("/opt/app/lib/brisvale", true);
  ASSERT_EQ(dev.size(), 7U);
  // A relative path, so it is found only when the program runs from the folder that holds .deps.
  EXPECT_EQ(dev.back(), std::filesystem::path(".deps/models/all-MiniLM-L6-v2.onnx"));
}

}  // namespace
