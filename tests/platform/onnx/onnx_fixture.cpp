#include "onnx_fixture.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <variant>

namespace platform::onnx::test_support {

Result<std::vector<std::byte>> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return error(fmt::format("cannot open {}", path.string()));
  const std::vector<char> chars((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::byte> bytes(chars.size());
  std::transform(chars.begin(), chars.end(), bytes.begin(),
                 [](char c) { return static_cast<std::byte>(c); });
  return bytes;
}

Status write_text(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) return error(fmt::format("cannot write {}", path.string()));
  return {};
}

Status run_command(const std::string& command) {
  const int status = std::system(command.c_str());
  if (status != 0) return error(fmt::format("`{}` exited with status {}", command, status));
  return {};
}

std::string quoted(const std::filesystem::path& path) {
  std::string text = "'";
  for (const char c : path.string()) {
    if (c == '\'') {
      text += "'\\''";
    } else {
      text += c;
    }
  }
  return text + "'";
}

Result<std::vector<std::byte>> make_model(const TempDir& dir, std::string_view graph_code) {
  const std::filesystem::path script = dir.path() / "make_model.py";
  const std::filesystem::path model = dir.path() / "model.onnx";
  BV_TRY(write_text(script, fmt::format(R"(import sys
import onnx
from onnx import helper as h, TensorProto as T
{}
model = h.make_model(graph, opset_imports=[h.make_opsetid("", 13)])
model.ir_version = 8
onnx.checker.check_model(model)
onnx.save(model, sys.argv[1])
)",
                                        graph_code)));
  // The system interpreter: it is the one the onnx package is installed for.
  BV_TRY(run_command(fmt::format("/usr/bin/python3 {} {}", quoted(script), quoted(model))));
  return read_bytes(model);
}

Result<std::shared_ptr<Runtime>> installed_runtime() {
  return Runtime::shared(core::env::FakeEnv{});
}

Result<std::unique_ptr<Session>> silero_session(const SessionOptions& options) {
  BV_ASSIGN_OR_RETURN(auto runtime, installed_runtime());
  BV_ASSIGN_OR_RETURN(const auto model, read_bytes(BRISVALE_SILERO_MODEL));
  auto session = Session::create(std::move(runtime), model, options);
  if (!session.has_value()) return error(std::move(session).error().message);
  return std::move(session).value();
}

Result<float> SileroStream::next(std::span<const float, chunk_samples> chunk) {
  std::array<float, context_samples + chunk_samples> input{};
  std::copy(context_.begin(), context_.end(), input.begin());
  std::copy(chunk.begin(), chunk.end(), input.begin() + context_samples);
  std::copy(chunk.end() - context_samples, chunk.end(), context_.begin());

  const std::array<std::int64_t, 2> input_shape{1, std::ssize(input)};
  const std::array<std::int64_t, 3> state_shape{2, 1, 128};
  const std::array<std::int64_t, 1> rate{sample_rate_hz};
  const InputTensor inputs[] = {
      {.name = "input", .shape = input_shape, .data = std::span<const float>(input)},
      {.name = "state", .shape = state_shape, .data = std::span<const float>(state_)},
      {.name = "sr", .shape = {}, .data = std::span<const std::int64_t>(rate)},
  };
  BV_ASSIGN_OR_RETURN(const auto outputs, session_.run(inputs));

  float probability = -1.0f;
  for (const Tensor& output : outputs) {
    const auto* values = std::get_if<std::vector<float>>(&output.data);
    if (values == nullptr) return error(fmt::format("output {} is not float32", output.name));
    if (output.name == "output" && !values->empty()) probability = values->front();
    if (output.name == "stateN") {
      if (values->size() != state_.size()) return error("stateN has the wrong size");
      std::copy(values->begin(), values->end(), state_.begin());
    }
  }
  if (probability < 0.0f) return error("no probability in the outputs");
  return probability;
}

}  // namespace platform::onnx::test_support
