/*
 * Turns text into unit-length vectors, using a sentence model when one is installed and a
 * hash-based vector otherwise. Each embedding carries the name of its space, because vectors from
 * different spaces must not be compared. embed trims the text and looks in a recency-ordered
 * cache, then falls to compute, which runs the model or, after a failure or too many of them, the
 * hash. Separate mutexes guard the model pointer, the model runs and the cache, so a slow run
 * blocks neither status queries nor cache hits.
 */
#include "rag/embedding.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <system_error>

#include "core/debug_text.h"
#include "core/utf8.h"
#include "logging/logging.h"
#include "rag/siphash.h"
#include "speaker/microphone/types.h"

namespace rag::embedding {
namespace fs = std::filesystem;
namespace {

// The error_code overload makes an unreadable path count as absent instead of throwing.
bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

}  // namespace

// Builds a repeatable vector from the text alone. The 8 hash bytes repeat across the dimensions,
// low byte first, mapped from 0..255 to -1..1; then the leading text bytes are averaged in. A hash
// byte of 51 gives -0.6, and a text byte of 51 (0.2) makes that -0.2 before scaling. space_of
// recomputes this and compares exactly, so any change to the arithmetic stops older hash vectors
// from being recognised.
std::vector<float> embed_hash(std::string_view trimmed) {
  const std::uint64_t h = siphash::hash_text(trimmed);
  std::vector<float> values(dimensions);
  for (std::size_t i = 0; i < dimensions; ++i) {
    const auto byte = static_cast<std::uint8_t>(h >> (8 * (i % 8)));
    values[i] = (static_cast<float>(byte) / 255.0F - 0.5F) * 2.0F;
  }
  const std::size_t n = std::min(trimmed.size(), dimensions);
  for (std::size_t j = 0; j < n; ++j) {
    // The cast matters where char is signed: a UTF-8 byte above 127 would otherwise become a
    // negative number.
    const auto byte = static_cast<std::uint8_t>(trimmed[j]);
    values[j] = (static_cast<float>(byte) / 255.0F + values[j]) * 0.5F;
  }
  l2_normalize(values);
  return values;
}

// Averages the token vectors of a single-item batch. With 2 tokens of width 3, the data
// 1,2,3,3,4,5 gives 2,3,4. The size check must stay ahead of the loops, since they index data by
// tokens and width alone. Zero tokens with no data give a zero vector, avoiding a division by
// zero.
Result<std::vector<float>> mean_pooling(std::span<const std::int64_t> shape,
                                        std::span<const float> data, std::size_t tokens) {
  if (shape.size() != 3 || shape[0] != 1) {
    return error(fmt::format("Unexpected tensor shape: [{}]", fmt::join(shape, ", ")));
  }
  const auto width = static_cast<std::size_t>(std::max<std::int64_t>(shape[2], 0));
  const std::size_t expected = tokens * width;
  if (data.size() != expected) {
    return error(fmt::format("Tensor size mismatch: expected {}, got {}", expected, data.size()));
  }
  std::vector<float> out(width, 0.0F);
  for (std::size_t t = 0; t < tokens; ++t) {
    for (std::size_t w = 0; w < width; ++w) out[w] += data[t * width + w];
  }
  if (tokens > 0) {
    for (float& v : out) v /= static_cast<float>(tokens);
  }
  return out;
}

// Scales to length 1, so that a plain dot product is the cosine: 3,4 becomes 0.6,0.8. The negated
// test leaves a zero vector unchanged and also stops on a NaN sum, which "sum <= 0" would let
// through.
void l2_normalize(std::vector<float>& values) {
  float sum = 0.0F;
  for (const float v : values) sum += v * v;
  if (!(sum > 0.0F)) return;
  const float norm = std::sqrt(sum);
  for (float& v : values) v /= norm;
}

// Order is priority, as init_model takes the first path that exists. The development entries are
// relative to the working directory, unlike the others, which start at the executable's directory.
std::vector<fs::path> model_candidates(const fs::path& executable_dir, bool dev_build) {
  const fs::path file(model_file_name);
  std::vector<fs::path> out = {
      executable_dir / "resources" / "models" / file,
      executable_dir / ".." / "Resources" / "models" / file,
      executable_dir / "models" / file,
      executable_dir / ".." / "models" / file,
  };
  if (dev_build) {
    out.push_back(fs::path("models") / file);
    out.push_back(fs::path("resources") / "models" / file);
    // Where the model download script puts it in a checkout.
    out.push_back(fs::path(".deps") / "models" / file);
  }
  return out;
}

// If the link to the executable cannot be read, the search falls back to the working directory.
std::vector<fs::path> process_model_candidates() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  fs::path dir = ec ? fs::path(".") : exe.parent_path();
  if (dir.empty()) dir = ".";
  return model_candidates(dir, speaker::microphone::types::dev_build());
}

TextEmbedding::TextEmbedding() = default;
TextEmbedding::~TextEmbedding() = default;

bool TextEmbedding::model_loaded() const {
  std::lock_guard lock(model_mutex_);
  return model_ != nullptr;
}

// False once errors_ reaches the limit, even though the model stays loaded. Nothing here lowers
// the count, so a model that has been switched off stays off.
bool TextEmbedding::model_working() const {
  return errors_.load() < max_model_errors && model_loaded();
}

// Names the space a new embedding is expected to land in now; embed uses it to tell whether a
// cached entry is still current.
std::string TextEmbedding::space() const {
  if (errors_.load() >= max_model_errors) return std::string(hash_space);
  std::lock_guard lock(model_mutex_);
  return model_ != nullptr ? model_->space() : std::string(hash_space);
}

// Ignores the error count, unlike space(): vectors made before the model was switched off still
// belong to its space. An empty string means no model is installed.
std::string TextEmbedding::model_space() const {
  std::lock_guard lock(model_mutex_);
  return model_ != nullptr ? model_->space() : std::string();
}

// A model can be installed only once and is never replaced, so code that has seen one may rely on
// it staying. Of two threads loading at the same time, the later one gets this error.
Status TextEmbedding::install_model(std::shared_ptr<const SentenceModel> model) {
  std::lock_guard lock(model_mutex_);
  if (model_ != nullptr) return error("Failed to store ONNX session");
  model_ = std::move(model);
  return {};
}

// A missing file is not a failure: the call succeeds and embeddings use the hash. A file that
// exists but does not load is returned as an error.
Status TextEmbedding::init_model(const std::vector<fs::path>& candidates) {
  if (model_loaded()) {
    logging::write("[RAG TextEmbed] Already initialized");
    return {};
  }
  std::optional<fs::path> chosen;
  for (const fs::path& candidate : candidates) {
    if (path_exists(candidate)) {
      chosen = candidate;
      break;
    }
  }
  // When nothing was found, the log names the second candidate, or just the file name if the list
  // has fewer than two.
  const fs::path reported =
      chosen.value_or(candidates.size() > 1 ? candidates[1] : fs::path(model_file_name));
  logging::write("[RAG TextEmbed] Looking for model at: {}",
                 core::debug_text::quoted(reported.string()));
  if (!chosen.has_value()) {
    logging::write("[RAG TextEmbed] Model not found, using hash-based fallback");
    return {};
  }
  logging::write("[RAG TextEmbed] Loading ONNX model...");
  BV_ASSIGN_OR_RETURN(std::unique_ptr<OnnxSentenceModel> model, OnnxSentenceModel::load(*chosen));
  BV_TRY(install_model(std::move(model)));
  logging::write("[RAG TextEmbed] ONNX model loaded successfully!");
  return {};
}

// Requires an installed model, which compute checks first. The pointer is copied under its own
// lock and released before the run, so model_loaded does not wait for inference; run_mutex_ then
// lets one run through at a time.
Result<std::vector<float>> TextEmbedding::run_model(std::string_view trimmed) {
  std::shared_ptr<const SentenceModel> model;
  {
    std::lock_guard lock(model_mutex_);
    model = model_;
  }
  std::lock_guard run(run_mutex_);
  BV_ASSIGN_OR_RETURN(std::vector<float> pooled, model->run(trimmed));
  l2_normalize(pooled);
  return pooled;
}

// Always yields a vector: each path without a model result returns the hash, tagged with
// hash_space so that callers can notice. The text must already be trimmed and non-empty.
Embedding TextEmbedding::compute(std::string_view trimmed) {
  const std::uint64_t before = calls_.fetch_add(1);
  const std::uint64_t errors_seen = errors_.load();
  if (before < 5 || before % 100 == 0) {
    logging::write("[RAG TextEmbed] \xF0\x9F\x93\x8A Stats: Total calls: {}, Errors: {}", before,
                   errors_seen);
  }
  if (errors_seen >= max_model_errors) {
    logging::write(
        "[RAG TextEmbed] \xF0\x9F\x9B\x91 ONNX disabled due to too many errors, using hash "
        "fallback");
    return {embed_hash(trimmed), std::string(hash_space)};
  }
  const std::string model = model_space();
  if (model.empty()) return {embed_hash(trimmed), std::string(hash_space)};
  const std::uint64_t after = before + 1;
  if (after < 5 || after % 50 == 0) {
    logging::write("[RAG TextEmbed] \xF0\x9F\x94\xA7 ONNX inference call #{}", after);
  }
  Result<std::vector<float>> ran = run_model(trimmed);
  if (ran.has_value()) return {std::move(*ran), model};
  // One failure affects only this call. The model is tried again next time, until the count
  // reaches max_model_errors.
  const std::uint64_t previous = errors_.fetch_add(1);
  logging::write(
      "[RAG TextEmbed] ONNX embedding failed ({} errors total), falling back to hash: {}", previous,
      ran.error());
  logging::write(
      "[RAG TextEmbed] \xF0\x9F\x94\x84 FALLBACK: Using hash-based embedding due to ONNX error");
  return {embed_hash(trimmed), std::string(hash_space)};
}

// Neither reads nor fills the cache, but still counts as a call and can add to the model's errors.
Result<Embedding> TextEmbedding::embed_uncached(std::string_view text) {
  const std::string_view trimmed = core::utf8::trim_white_space(text);
  if (trimmed.empty()) return error("Cannot embed empty text");
  return compute(trimmed);
}

Result<Embedding> TextEmbedding::embed(std::string_view text) {
  const std::string_view trimmed = core::utf8::trim_white_space(text);
  if (trimmed.empty()) return error("Cannot embed empty text");

  const std::string current = space();
  {
    std::lock_guard lock(cache_mutex_);
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
      // Both text and space must match. After a model is installed, a hash entry for the same text
      // no longer counts and is recomputed; the same happens to a hash stored after a failed run,
      // which gives the model another try.
      if (it->first != trimmed || it->second.space != current) continue;
      cache_.splice(cache_.begin(), cache_, it);
      const std::uint64_t hits = cache_hits_.fetch_add(1) + 1;
      const std::uint64_t total = hits + cache_misses_.load();
      if (total % 50 == 0) {
        logging::write("[Embed Cache] hits={} misses={} rate={:.1f}%", hits, cache_misses_.load(),
                       static_cast<double>(hits) * 100.0 / static_cast<double>(total));
      }
      return cache_.front().second;
    }
  }

  // Computed without the cache lock, so other threads can keep using the cache; two of them may
  // compute the same text at once.
  Embedding result = compute(trimmed);
  cache_misses_.fetch_add(1);
  std::lock_guard lock(cache_mutex_);
  // Looks again because another thread may have added the text meanwhile, or an entry from another
  // space may remain. Overwriting it keeps one entry per text.
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (it->first == trimmed) {
      it->second = result;
      cache_.splice(cache_.begin(), cache_, it);
      return result;
    }
  }
  // The back is the least recently used entry; dropping it before inserting keeps the size within
  // cache_capacity.
  if (cache_.size() >= cache_capacity) cache_.pop_back();
  cache_.emplace_front(std::string(trimmed), result);
  return result;
}

// Drops the space, so a caller that must tell model vectors from hashes should use embed.
Result<std::vector<float>> TextEmbedding::generate(std::string_view text) {
  BV_ASSIGN_OR_RETURN(Embedding e, embed(text));
  return std::move(e.values);
}

namespace {

std::atomic<TextEmbedding*>& installed() {
  static std::atomic<TextEmbedding*> embedder{nullptr};
  return embedder;
}

}  // namespace

TextEmbedding& instance() {
  if (TextEmbedding* const installed_one = installed().load()) return *installed_one;
  // Never destroyed: blocking-pool workers may still embed at process exit.
  static auto* const embedder = new TextEmbedding();
  return *embedder;
}

// Stores the pointer without taking ownership, so the embedder must outlive its use here. Passing
// null brings back the default instance.
void set_process_embedder(TextEmbedding* embedder) { installed().store(embedder); }

Status init_text_embedding_model() { return instance().init_model(process_model_candidates()); }

Result<std::vector<float>> generate_text_embedding(std::string_view text) {
  return instance().generate(text);
}

Result<Embedding> embed_text(std::string_view text) { return instance().embed(text); }

bool model_loaded() { return instance().model_loaded(); }

bool vector_leg_available() { return instance().model_working(); }

// Works out the space of a vector that came without one. Exact equality with the text's hash,
// length included, means hash_space; otherwise it is credited to the installed model, even a
// switched-off one, or to hash_space if there is none.
std::string space_of(std::string_view text, std::span<const float> vector) {
  const std::vector<float> hashed = embed_hash(core::utf8::trim_white_space(text));
  if (std::equal(vector.begin(), vector.end(), hashed.begin(), hashed.end())) {
    return std::string(hash_space);
  }
  const std::string model = instance().model_space();
  return model.empty() ? std::string(hash_space) : model;
}

}  // namespace rag::embedding
