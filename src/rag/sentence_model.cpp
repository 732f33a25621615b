/*
 * Loads an ONNX sentence model with its vocabulary and turns a text into one averaged vector. load
 * reads both files, parses the vocabulary, creates the session and derives the space name from the
 * bytes it read; the constructor is private, so an object exists only once all of that has
 * succeeded. run encodes the text to token ids, feeds the inputs the model declares and pools the
 * first declared output. It changes no member.
 */
#include "rag/sentence_model.h"

#include <fmt/format.h>

#include <array>
#include <utility>
#include <variant>

#include "core/crypto.h"
#include "core/whole_file.h"
#include "logging/logging.h"
#include "platform/onnx/runtime.h"
#include "platform/onnx/session.h"
#include "rag/embedding.h"

namespace rag::embedding {
namespace fs = std::filesystem;

// Swaps just the last extension: all-MiniLM-L6-v2.onnx gives all-MiniLM-L6-v2.vocab.txt in the
// same folder.
fs::path vocabulary_path_for(const fs::path& model) {
  fs::path out = model;
  out.replace_extension(".vocab.txt");
  return out;
}

OnnxSentenceModel::OnnxSentenceModel(std::unique_ptr<platform::onnx::Session> session,
                                     wordpiece::Vocabulary vocabulary, std::string space)
    : session_(std::move(session)), vocabulary_(std::move(vocabulary)), space_(std::move(space)) {}

// Defined here because Session is incomplete in the header, and unique_ptr needs the full type to
// delete it.
OnnxSentenceModel::~OnnxSentenceModel() = default;

Result<std::unique_ptr<OnnxSentenceModel>> OnnxSentenceModel::load(const fs::path& model) {
  const auto bytes = core::whole_file::read(model);
  if (!bytes.has_value()) {
    return error(fmt::format("Failed to read text embedding model file: {}",
                             core::whole_file::error_text(bytes.error())));
  }
  const fs::path vocabulary_path = vocabulary_path_for(model);
  const auto vocabulary_text = core::whole_file::read(vocabulary_path);
  if (!vocabulary_text.has_value()) {
    return error(fmt::format("Failed to read text embedding vocabulary {}: {}",
                             vocabulary_path.string(),
                             core::whole_file::error_text(vocabulary_text.error())));
  }
  BV_ASSIGN_OR_RETURN(
      wordpiece::Vocabulary vocabulary,
      wordpiece::Vocabulary::parse(*vocabulary_text, vocabulary_path.filename().string()));
  BV_ASSIGN_OR_RETURN(std::shared_ptr<platform::onnx::Runtime> runtime,
                      platform::onnx::Runtime::shared());
  auto created = platform::onnx::Session::create(
      runtime, std::as_bytes(std::span<const char>(bytes->data(), bytes->size())),
      {.intra_op_threads = 1, .inter_op_threads = 1, .allow_spinning = false});
  // Only a failure at the load_model stage gets the model prefix; one at another stage is passed
  // on in its own words.
  if (!created.has_value()) {
    if (created.error().stage == platform::onnx::SessionStage::load_model) {
      return error(fmt::format("Failed to load text embedding model: {}", created.error().message));
    }
    return error(created.error().message);
  }
  // Joins the file's stem, 16 hex digits of the model's hash and 8 of the vocabulary's with
  // colons. Vectors are stored under this name, so changing its form cuts off those stored before.
  std::string space =
      fmt::format("{}:{}:{}", model.stem().string(), core::crypto::sha256_hex(*bytes).substr(0, 16),
                  core::crypto::sha256_hex(*vocabulary_text).substr(0, 8));
  return std::unique_ptr<OnnxSentenceModel>(
      new OnnxSentenceModel(std::move(*created), std::move(vocabulary), std::move(space)));
}

Result<std::vector<float>> OnnxSentenceModel::run(std::string_view trimmed) const {
  const std::vector<std::int64_t> ids = wordpiece::encode(vocabulary_, trimmed, max_tokens);
  // One text per run needs no padding, so the mask is all ones; seven ids give the shape {1, 7}.
  const std::vector<std::int64_t> mask(ids.size(), 1);
  const std::vector<std::int64_t> types(ids.size(), 0);
  const std::array<std::int64_t, 2> shape{1, static_cast<std::int64_t>(ids.size())};

  const platform::onnx::Session& session = *session_;
  std::vector<platform::onnx::InputTensor> inputs;
  // ONNX Runtime rejects an input name the model does not declare, so a model exported without
  // token_type_ids gets two tensors. Each tensor's data is a span into ids, mask or types, which
  // must outlive session.run.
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
  // get_if gives null when the tensor holds another element type.
  const auto* data = std::get_if<std::vector<float>>(&output->data);
  if (data == nullptr) {
    logging::write("[RAG TextEmbed] Failed to extract tensor: {}", "not a float tensor");
    return error("Failed to extract tensor: not a float tensor");
  }
  if (data->empty()) return error("Empty tensor data");
  // An output of shape [1, 7, 384] becomes 384 values, each the mean over seven tokens.
  return mean_pooling(output->shape, *data, ids.size());
}

}  // namespace rag::embedding
