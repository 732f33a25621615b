/*
 * Runs audio chunks through the shared session while each detector carries its own recurrent state
 * and context between calls. create finds the model and takes the session from a cell;
 * detect_speech_prob puts the context before the chunk, runs the model and stores the returned
 * state, so the chunks of one stream must arrive in order. resample_to_16k stands apart from that,
 * and prewarm fills the process cell through create.
 */
#include "speaker_verification/silero_vad/silero_vad.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

namespace speaker_verification::silero_vad {
namespace onnx = platform::onnx;

SileroVad::SileroVad(std::shared_ptr<SharedModel> model) : model_(std::move(model)) {}

Result<std::unique_ptr<SileroVad>> SileroVad::create() {
  return create(Locator::current(), session_cell());
}

Result<std::unique_ptr<SileroVad>> SileroVad::create(const Locator& locator, ModelCell& cell) {
  BV_ASSIGN_OR_RETURN(const std::string path, find_model_path(locator));
  BV_ASSIGN_OR_RETURN(std::shared_ptr<SharedModel> model, cell.get_or_load(path));
  // The constructor is private, which puts it out of reach of std::make_unique.
  return std::unique_ptr<SileroVad>(new SileroVad(std::move(model)));
}

Result<float> SileroVad::detect_speech_prob(std::span<const float> samples) const {
  if (samples.size() != chunk_size) {
    return error(fmt::format("Audio chunk must be {} samples (32ms at 16kHz), got {}", chunk_size,
                             samples.size()));
  }
  // Stays held from the state's read to its write-back. If it were released in between, two
  // threads on one detector could start from the same state and one advance would be lost. The
  // detector's own locks are taken inside it, one at a time.
  const std::lock_guard session_lock(model_->mutex);

  std::array<float, state_size> state{};
  {
    const std::lock_guard lock(state_mutex_);
    state = state_;
  }
  std::array<float, context_size + chunk_size> input{};
  {
    const std::lock_guard lock(context_mutex_);
    // The input is 64 + 512 = 576 floats, old context first, so the context has to be copied out
    // before the chunk's tail replaces it. It moves on before the run: a failed inference leaves
    // the new context beside the old state.
    std::copy(context_.begin(), context_.end(), input.begin());
    std::copy(samples.begin(), samples.end(), input.begin() + context_size);
    std::copy(samples.end() - context_size, samples.end(), context_.begin());
  }

  const std::array<std::int64_t, 2> input_shape{1, static_cast<std::int64_t>(input.size())};
  const std::array<std::int64_t, 3> state_shape{2, 1, 128};
  const std::array<std::int64_t, 1> rate{sample_rate};
  const std::array<std::int64_t, 1> rate_shape{1};
  const onnx::InputTensor inputs[] = {
      {.name = "input", .shape = input_shape, .data = std::span<const float>(input)},
      {.name = "state", .shape = state_shape, .data = std::span<const float>(state)},
      {.name = "sr", .shape = rate_shape, .data = std::span<const std::int64_t>(rate)},
  };
  auto outputs = model_->session->run(inputs);
  if (!outputs.has_value()) return error(fmt::format("ONNX inference failed: {}", outputs.error()));

  // The returned pointer refers into `outputs` and is valid only as long as that lives.
  const auto named = [&](std::string_view name) -> const onnx::Tensor* {
    for (const onnx::Tensor& tensor : *outputs) {
      if (tensor.name == name) return &tensor;
    }
    return nullptr;
  };
  const onnx::Tensor* output = named("output");
  if (output == nullptr) return error("No 'output' from model");
  const auto* values = std::get_if<std::vector<float>>(&output->data);
  if (values == nullptr) {
    return error("Failed to extract output tensor: the tensor holds int64 values, not float32");
  }
  const float probability = values->empty() ? 0.0f : values->front();

  if (const onnx::Tensor* next = named("stateN")) {
    const auto* next_state = std::get_if<std::vector<float>>(&next->data);
    if (next_state != nullptr && next_state->size() == state_size) {
      const std::lock_guard lock(state_mutex_);
      std::copy(next_state->begin(), next_state->end(), state_.begin());
    }
  }
  return probability;
}

std::vector<float> SileroVad::resample_to_16k(std::span<const float> samples, std::uint32_t rate) {
  if (rate == sample_rate) return {samples.begin(), samples.end()};
  // A rate of 0 would ask for endless output.
  if (samples.empty() || rate == 0) return {};
  const double ratio = static_cast<double>(sample_rate) / static_cast<double>(rate);
  const auto count =
      static_cast<std::size_t>(std::ceil(static_cast<double>(samples.size()) * ratio));
  // Empty input has already returned, so this cannot wrap.
  const std::size_t last = samples.size() - 1;
  std::vector<float> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Maps an output index back to an input position. Three samples at 8 kHz have ratio 2 and give
    // six points at 0, 0.5, 1, 1.5, 2 and 2.5; the fourth is the mean of samples 1 and 2, and the
    // last two repeat sample 2.
    const double position = static_cast<double>(i) / ratio;
    const double base = std::floor(position);
    const auto k = static_cast<std::size_t>(base);
    if (k < last) {
      const auto f = static_cast<float>(position - base);
      out[i] = samples[k] * (1.0f - f) + samples[k + 1] * f;
    } else {
      out[i] = samples[last];
    }
  }
  return out;
}

Status prewarm() {
  // Dropping the detector keeps the session loaded, because the cell holds its own share.
  BV_ASSIGN_OR_RETURN(const auto detector, SileroVad::create());
  (void)detector;
  return {};
}

}  // namespace speaker_verification::silero_vad
