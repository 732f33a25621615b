// The sentence model behind the retrieval index's embeddings: all-MiniLM-L6-v2
// on ONNX Runtime, fed the ids of its own WordPiece vocabulary (the file
// "all-MiniLM-L6-v2.vocab.txt" beside the model file), its token vectors
// averaged into one vector.
//
// The model's space names what its vectors can be compared with: the model's
// name and the first digits of the SHA-256 of the model file and of the
// vocabulary, so another file under the same name makes another space and
// stored vectors of an earlier one are never mixed with the new ones.
//
// Threads: the model is fixed once loaded; run() blocks for one inference and
// is called one at a time by its embedder (rag/embedding.h). Loading reads the
// files and creates the runtime session: call from a blocking-pool worker.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "rag/wordpiece.h"

namespace platform::onnx {
class Session;
}  // namespace platform::onnx

namespace rag::embedding {

// A model that turns a text into one vector (not yet normalised).
class SentenceModel {
 public:
  virtual ~SentenceModel() = default;
  // The name its vectors are stored under.
  virtual const std::string& space() const = 0;
  // The vector of an already trimmed, non-empty text; called one at a time.
  virtual Result<std::vector<float>> run(std::string_view trimmed) const = 0;
};

// The vocabulary file that belongs to a model file: its name with ".onnx"
// replaced by ".vocab.txt".
std::filesystem::path vocabulary_path_for(const std::filesystem::path& model);

class OnnxSentenceModel final : public SentenceModel {
 public:
  // Errors: "Failed to read text embedding model file: {}", the vocabulary's
  // ("Failed to read text embedding vocabulary {}: {}", "Text embedding
  // vocabulary {} lacks {}"), the runtime's own text for its library or
  // settings, "Failed to load text embedding model: {}".
  static Result<std::unique_ptr<OnnxSentenceModel>> load(const std::filesystem::path& model);
  ~OnnxSentenceModel() override;

  const std::string& space() const override { return space_; }
  // Token ids, attention mask (ones) and token types (zeros) under the input
  // names the model declares; the first declared output, [1, tokens, width],
  // averaged over the tokens. Errors: "ONNX inference failed: {}", "No output
  // from model", "Failed to extract tensor: {}", "Empty tensor data", the
  // pooling's.
  Result<std::vector<float>> run(std::string_view trimmed) const override;

  const wordpiece::Vocabulary& vocabulary() const { return vocabulary_; }

 private:
  OnnxSentenceModel(std::unique_ptr<platform::onnx::Session> session,
                    wordpiece::Vocabulary vocabulary, std::string space);

  std::unique_ptr<platform::onnx::Session> session_;
  wordpiece::Vocabulary vocabulary_;
  std::string space_;
};

}  // namespace rag::embedding
