// Local sentence embedding of the retrieval index: 384 L2-normalised 32-bit
// floats per text, from the all-MiniLM-L6-v2 model on ONNX Runtime when its file
// is found, otherwise (and after ten failed model runs, for the rest of the
// process) from a deterministic hash embedding of the same size. A cache of the
// 128 most recently used texts (trimmed, byte-exact) spares repeated texts the
// work.
//
// Token ids need no vocabulary: each white-space separated word (at most 256)
// becomes SipHash-1-3 (zero keys) of its bytes and 0xFF, modulo 30000.
//
// TextEmbedding holds one model cell, one cache and the counters; the process
// has one (instance()), tests make their own. Threads: any thread may embed; the
// cache lock is held only for look-up and insertion, model runs are serialised
// by the session's own lock. Model loading and runs block (file I/O,
// inference): call from blocking-pool workers. Log tags "[RAG TextEmbed]" and
// "[Embed Cache]".
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace platform::onnx {
class Session;
}  // namespace platform::onnx

namespace rag::embedding {

inline constexpr std::size_t dimensions = 384;
inline constexpr std::size_t max_tokens = 256;
inline constexpr std::uint64_t token_vocabulary = 30000;
inline constexpr std::size_t cache_capacity = 128;
inline constexpr std::uint64_t max_model_errors = 10;
inline constexpr std::string_view model_file_name = "all-MiniLM-L6-v2.onnx";

// The token ids of an already trimmed text.
std::vector<std::int64_t> token_ids(std::string_view trimmed);
// The hash embedding of an already trimmed text: 384 values, unit length.
std::vector<float> embed_hash(std::string_view trimmed);
// The plain mean over the tokens of a [1, tokens, width] output. Errors:
// "Unexpected tensor shape: [..]", "Tensor size mismatch: expected {}, got {}".
Result<std::vector<float>> mean_pooling(std::span<const std::int64_t> shape,
                                        std::span<const float> data, std::size_t tokens);
// Divides by the Euclidean length; a length of zero leaves the values as they are.
void l2_normalize(std::vector<float>& values);

// Where the model may lie, best first: beside the executable (../Resources/models,
// models, ../models) and, in a development build only, relative to the working
// directory (models, resources/models).
std::vector<std::filesystem::path> model_candidates(const std::filesystem::path& executable_dir,
                                                    bool dev_build);
// The candidates of this process (its executable, its dev_build()).
std::vector<std::filesystem::path> process_model_candidates();

class TextEmbedding {
 public:
  TextEmbedding();
  ~TextEmbedding();
  TextEmbedding(const TextEmbedding&) = delete;
  TextEmbedding& operator=(const TextEmbedding&) = delete;

  // Loads the first existing candidate once; none existing is a success (the
  // hash fallback stays, and the next call looks again). Errors: "Failed to read
  // text embedding model file: {}", "Failed to load text embedding model: {}",
  // the runtime's own text for its settings or library, "Failed to store ONNX
  // session".
  Status init_model(const std::vector<std::filesystem::path>& candidates);

  // The embedding of `text` (trimmed first); the only error is "Cannot embed
  // empty text".
  Result<std::vector<float>> generate(std::string_view text);

  bool model_loaded() const;
  std::uint64_t calls() const { return calls_.load(); }
  std::uint64_t errors() const { return errors_.load(); }
  std::uint64_t cache_hits() const { return cache_hits_.load(); }
  std::uint64_t cache_misses() const { return cache_misses_.load(); }

 private:
  Result<std::vector<float>> run_model(std::string_view trimmed);

  mutable std::mutex session_mutex_;
  std::shared_ptr<const platform::onnx::Session> session_;  // set once, under session_mutex_
  std::mutex cache_mutex_;
  std::list<std::pair<std::string, std::vector<float>>> cache_;  // most recent first
  std::atomic<std::uint64_t> calls_{0};
  std::atomic<std::uint64_t> errors_{0};
  std::atomic<std::uint64_t> cache_hits_{0};
  std::atomic<std::uint64_t> cache_misses_{0};
};

// The process's embedder.
TextEmbedding& instance();
// instance().init_model(process_model_candidates()).
Status init_text_embedding_model();
// instance().generate(text).
Result<std::vector<float>> generate_text_embedding(std::string_view text);
// Whether the process's embedder has its model loaded.
bool model_loaded();

}  // namespace rag::embedding
