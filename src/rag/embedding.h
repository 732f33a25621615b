// Local sentence embedding of the retrieval index: 384 L2-normalised 32-bit
// floats per text, from the sentence model (rag/sentence_model.h) when its file
// and vocabulary are found, otherwise (and after ten failed model runs, for the
// rest of the process) from a deterministic hash embedding of the same size. A
// cache of the 128 most recently used texts (trimmed, byte-exact) spares
// repeated texts the work.
//
// Every embedding belongs to a space: the model's (rag/sentence_model.h), or
// hash_space for the hash embedding. Only vectors of one model's space mean
// anything to each other: the hash embedding gives every text its own
// pseudo-random direction, so the vector searches take part only while the
// model works (vector_leg_available) and only with vectors of its space.
//
// TextEmbedding holds one model cell, one cache and the counters; the process
// has one (instance()), tests make their own and may put one in the process's
// place. Threads: any thread may embed; the cache lock is held only for look-up
// and insertion, model runs are serialised by the model's own lock. Model
// loading and runs block (file I/O, inference): call from blocking-pool
// workers. Log tags "[RAG TextEmbed]" and "[Embed Cache]".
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
#include "rag/sentence_model.h"

namespace rag::embedding {

inline constexpr std::size_t dimensions = 384;
inline constexpr std::size_t max_tokens = 256;
inline constexpr std::size_t cache_capacity = 128;
inline constexpr std::uint64_t max_model_errors = 10;
inline constexpr std::string_view model_file_name = "all-MiniLM-L6-v2.onnx";

// The space of the hash embedding.
inline constexpr std::string_view hash_space = "hash";

// An embedding and the space it belongs to.
struct Embedding {
  std::vector<float> values;
  std::string space;
};

// The hash embedding of an already trimmed text: 384 values, unit length.
std::vector<float> embed_hash(std::string_view trimmed);
// The plain mean over the tokens of a [1, tokens, width] output. Errors:
// "Unexpected tensor shape: [..]", "Tensor size mismatch: expected {}, got {}".
Result<std::vector<float>> mean_pooling(std::span<const std::int64_t> shape,
                                        std::span<const float> data, std::size_t tokens);
// Divides by the Euclidean length; a length of zero leaves the values as they are.
void l2_normalize(std::vector<float>& values);

// Where the model may lie, best first: beside the executable (resources/models,
// where the build tree and an install keep it, ../Resources/models, models,
// ../models) and, in a development build only, relative to the working directory
// (models, resources/models, and .deps/models where the download script puts it).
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
  // hash fallback stays, and the next call looks again). Errors: the model's
  // (OnnxSentenceModel::load), "Failed to store ONNX session".
  Status init_model(const std::vector<std::filesystem::path>& candidates);
  // Puts `model` in the model cell (tests and benchmarks bring their own).
  // Errors: "Failed to store ONNX session" when the cell is filled.
  Status install_model(std::shared_ptr<const SentenceModel> model);

  // The embedding of `text` (trimmed first) and its space; the only error is
  // "Cannot embed empty text". A cached embedding of another space than the
  // one the embedder works in now is computed again.
  Result<Embedding> embed(std::string_view text);
  // embed(text)'s values.
  Result<std::vector<float>> generate(std::string_view text);
  // The same without the cache (a text seen once, such as a stored entry
  // embedded again): it neither reads nor fills it.
  Result<Embedding> embed_uncached(std::string_view text);

  // The model cell is filled (the model may have been switched off since).
  bool model_loaded() const;
  // The model is loaded and not switched off: its vectors are what embed()
  // gives.
  bool model_working() const;
  // The space embed() works in now: the model's while it works, else
  // hash_space.
  std::string space() const;
  // The model's space, even when it has been switched off; empty without one.
  std::string model_space() const;
  std::uint64_t calls() const { return calls_.load(); }
  std::uint64_t errors() const { return errors_.load(); }
  std::uint64_t cache_hits() const { return cache_hits_.load(); }
  std::uint64_t cache_misses() const { return cache_misses_.load(); }

 private:
  Result<std::vector<float>> run_model(std::string_view trimmed);
  Embedding compute(std::string_view trimmed);

  mutable std::mutex model_mutex_;
  std::shared_ptr<const SentenceModel> model_;  // set once, under model_mutex_
  // Held for each model run, so runs never overlap.
  std::mutex run_mutex_;
  std::mutex cache_mutex_;
  std::list<std::pair<std::string, Embedding>> cache_;  // most recent first
  std::atomic<std::uint64_t> calls_{0};
  std::atomic<std::uint64_t> errors_{0};
  std::atomic<std::uint64_t> cache_hits_{0};
  std::atomic<std::uint64_t> cache_misses_{0};
};

// The process's embedder.
TextEmbedding& instance();
// Puts `embedder` in the process's place (tests and benchmarks); nullptr
// brings back the process's own. The embedder must outlive its use.
void set_process_embedder(TextEmbedding* embedder);
// instance().init_model(process_model_candidates()).
Status init_text_embedding_model();
// instance().generate(text).
Result<std::vector<float>> generate_text_embedding(std::string_view text);
// instance().embed(text).
Result<Embedding> embed_text(std::string_view text);
// Whether the process's embedder has its model loaded.
bool model_loaded();
// Whether the process's embedder works with its model: the vector searches take
// part only then.
bool vector_leg_available();
// The space a vector given for `text` belongs to: hash_space when it is the
// hash embedding of the trimmed text, else the model's space (hash_space
// without a model).
std::string space_of(std::string_view text, std::span<const float> vector);

}  // namespace rag::embedding
