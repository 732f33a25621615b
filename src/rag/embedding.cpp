#include "rag/embedding.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cmath>
#include <system_error>
#include <variant>

#include "core/debug_text.h"
#include "core/utf8.h"
#include "core/utf8_words.h"
#include "core/whole_file.h"
#include "logging/logging.h"
#include "platform/onnx/runtime.h"
#include "platform/onnx/session.h"
#include "rag/siphash.h"
#include "speaker/microphone/types.h"

namespace rag::embedding {
namespace fs = std::filesystem;
namespace {

bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

}  // namespace

std::vector<std::int64_t> token_ids(std::string_view trimmed) {
  std::vector<std::int64_t> ids;
  for (const std::string_view word : core::utf8::split_white_space(trimmed)) {
    if (ids.size() == max_tokens) break;
    ids.push_back(static_cast<std::int64_t>(siphash::hash_text(word) % token_vocabulary));
  }
  return ids;
}

std::vector<float> embed_hash(std::string_view trimmed) {
  const std::uint64_t h = siphash::hash_text(trimmed);
  std::vector<float> values(dimensions);
  for (std::size_t i = 0; i < dimensions; ++i) {
    const auto byte = static_cast<std::uint8_t>(h >> (8 * (i % 8)));
    values[i] = (static_cast<float>(byte) / 255.0F - 0.5F) * 2.0F;
  }
  const std::size_t n = std::min(trimmed.size(), dimensions);
  for (std::size_t j = 0; j < n; ++j) {
    const auto byte = static_cast<std::uint8_t>(trimmed[j]);
    values[j] = (static_cast<float>(byte) / 255.0F + values[j]) * 0.5F;
  }
  l2_normalize(values);
  return values;
}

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

void l2_normalize(std::vector<float>& values) {
  float sum = 0.0F;
  for (const float v : values) sum += v * v;
  if (!(sum > 0.0F)) return;
  const float norm = std::sqrt(sum);
  for (float& v : values) v /= norm;
}

std::vector<fs::path> model_candidates(const fs::path& executable_dir, bool dev_build) {
  const fs::path file(model_file_name);
  std::vector<fs::path> out = {
      executable_dir / ".." / "Resources" / "models" / file,
      executable_dir / "models" / file,
      executable_dir / ".." / "models" / file,
  };
  if (dev_build) {
    out.push_back(fs::path("models") / file);
    out.push_back(fs::path("resources") / "models" / file);
  }
  return out;
}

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
  std::lock_guard lock(session_mutex_);
  return session_ != nullptr;
}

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
  const fs::path reported =
      chosen.value_or(candidates.size() > 1 ? candidates[1] : fs::path(model_file_name));
  logging::write("[RAG TextEmbed] Looking for model at: {}",
                 core::debug_text::quoted(reported.string()));
  if (!chosen.has_value()) {
    logging::write("[RAG TextEmbed] Model not found, using hash-based fallback");
    return {};
  }
  logging::write("[RAG TextEmbed] Loading ONNX model...");
  const auto bytes = core::whole_file::read(*chosen);
  if (!bytes.has_value()) {
    return error(fmt::format("Failed to read text embedding model file: {}",
                             core::whole_file::error_text(bytes.error())));
  }
  BV_ASSIGN_OR_RETURN(std::shared_ptr<platform::onnx::Runtime> runtime,
                      platform::onnx::Runtime::shared());
  auto created = platform::onnx::Session::create(
      runtime, std::as_bytes(std::span<const char>(bytes->data(), bytes->size())),
      {.intra_op_threads = 1, .inter_op_threads = 1, .allow_spinning = false});
  if (!created.has_value()) {
    if (created.error().stage == platform::onnx::SessionStage::load_model) {
      return error(fmt::format("Failed to load text embedding model: {}", created.error().message));
    }
    return error(created.error().message);
  }
  {
    std::lock_guard lock(session_mutex_);
    if (session_ != nullptr) return error("Failed to store ONNX session");
    session_ = std::shared_ptr<const platform::onnx::Session>(std::move(*created));
  }
  logging::write("[RAG TextEmbed] ONNX model loaded successfully!");
  return {};
}

Result<std::vector<float>> TextEmbedding::run_model(std::string_view trimmed) {
  const std::vector<std::int64_t> ids = token_ids(trimmed);
  const std::vector<std::int64_t> mask(ids.size(), 1);
  const std::vector<std::int64_t> types(ids.size(), 0);
  const std::array<std::int64_t, 2> shape{1, static_cast<std::int64_t>(ids.size())};

  std::lock_guard lock(session_mutex_);
  const platform::onnx::Session& session = *session_;
  std::vector<platform::onnx::InputTensor> inputs;
  const auto declares = [&session](std::string_view name) {
    for (const platform::onnx::TensorInfo& info : session.inputs()) {
      if (info.name == name) return true;
    }
    return false;
  };
  const std::pair<std::string_view, const std::vector<std::int64_t>*> named[] = {
      {"input_ids", &ids}, {"attention_mask", &mask}, {"token_type_ids", &types}};
  for (const auto& [name, values] : named) {
    if (declares(name)) {
      inputs.push_back(
          {.name = name, .shape = shape, .data = std::span<const std::int64_t>(*values)});
    }
  }
  Result<std::vector<platform::onnx::Tensor>> outputs = session.run(inputs);
  if (!outputs.has_value()) {
    logging::write("[RAG TextEmbed] ONNX inference failed: {}", outputs.error());
    return error(fmt::format("ONNX inference failed: {}", outputs.error()));
  }
  const std::string first_name = session.outputs().empty() ? "" : session.outputs()[0].name;
  const platform::onnx::Tensor* output = nullptr;
  for (const platform::onnx::Tensor& tensor : *outputs) {
    if (tensor.name == first_name) output = &tensor;
  }
  if (output == nullptr) {
    logging::write("[RAG TextEmbed] No output '{}' from model", first_name);
    return error("No output from model");
  }
  const auto* data = std::get_if<std::vector<float>>(&output->data);
  if (data == nullptr) {
    logging::write("[RAG TextEmbed] Failed to extract tensor: {}", "not a float tensor");
    return error("Failed to extract tensor: not a float tensor");
  }
  if (data->empty()) return error("Empty tensor data");
  BV_ASSIGN_OR_RETURN(std::vector<float> pooled, mean_pooling(output->shape, *data, ids.size()));
  l2_normalize(pooled);
  return pooled;
}

Result<std::vector<float>> TextEmbedding::generate(std::string_view text) {
  const std::string_view trimmed = core::utf8::trim_white_space(text);
  if (trimmed.empty()) return error("Cannot embed empty text");

  {
    std::lock_guard lock(cache_mutex_);
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
      if (it->first != trimmed) continue;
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

  const std::uint64_t before = calls_.fetch_add(1);
  const std::uint64_t errors_seen = errors_.load();
  if (before < 5 || before % 100 == 0) {
    logging::write("[RAG TextEmbed] \xF0\x9F\x93\x8A Stats: Total calls: {}, Errors: {}", before,
                   errors_seen);
  }
  std::vector<float> result;
  if (errors_seen >= max_model_errors) {
    logging::write(
        "[RAG TextEmbed] \xF0\x9F\x9B\x91 ONNX disabled due to too many errors, using hash "
        "fallback");
    result = embed_hash(trimmed);
  } else if (!model_loaded()) {
    result = embed_hash(trimmed);
  } else {
    const std::uint64_t after = before + 1;
    if (after < 5 || after % 50 == 0) {
      logging::write("[RAG TextEmbed] \xF0\x9F\x94\xA7 ONNX inference call #{}", after);
    }
    Result<std::vector<float>> ran = run_model(trimmed);
    if (ran.has_value()) {
      result = std::move(*ran);
    } else {
      const std::uint64_t previous = errors_.fetch_add(1);
      logging::write(
          "[RAG TextEmbed] ONNX embedding failed ({} errors total), falling back to hash: {}",
          previous, ran.error());
      logging::write(
          "[RAG TextEmbed] \xF0\x9F\x94\x84 FALLBACK: Using hash-based embedding due to ONNX "
          "error");
      result = embed_hash(trimmed);
    }
  }

  cache_misses_.fetch_add(1);
  std::lock_guard lock(cache_mutex_);
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (it->first == trimmed) {
      cache_.splice(cache_.begin(), cache_, it);
      return result;
    }
  }
  if (cache_.size() >= cache_capacity) cache_.pop_back();
  cache_.emplace_front(std::string(trimmed), result);
  return result;
}

TextEmbedding& instance() {
  // Never destroyed: blocking-pool workers may still embed at process exit.
  static auto* const embedder = new TextEmbedding();
  return *embedder;
}

Status init_text_embedding_model() { return instance().init_model(process_model_candidates()); }

Result<std::vector<float>> generate_text_embedding(std::string_view text) {
  return instance().generate(text);
}

bool model_loaded() { return instance().model_loaded(); }

}  // namespace rag::embedding
