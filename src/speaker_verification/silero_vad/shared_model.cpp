/*
 * Reads a model file into memory, builds a single-threaded ONNX Runtime session from it and shares
 * that session through a cell. load_model gives each failing step its own error text;
 * ModelCell::get_or_load calls it under the cell's lock and hands later callers the same object.
 */
#include "speaker_verification/silero_vad/shared_model.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "core/file_stream.h"
#include "platform/onnx/runtime.h"

namespace speaker_verification::silero_vad {
namespace {

// The whole file, or the system's reason in the form "No such file or
// directory (os error 2)".
Result<std::vector<std::byte>> read_all(const std::filesystem::path& path) {
  core::InFile in(path, std::ios::binary);
  if (!in) return error(fmt::format("{} (os error {})", std::strerror(errno), errno));
  std::vector<std::byte> bytes;
  char buffer[1 << 16];
  // A short last read fails but still leaves bytes in gcount, which must be appended: 100,000
  // bytes arrive as 65,536 and then 34,464. The following read delivers none and ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    const auto* begin = reinterpret_cast<const std::byte*>(buffer);
    bytes.insert(bytes.end(), begin, begin + in.gcount());
  }
  // Reaching the end sets eof and fail but not bad, so a normal finish passes this test.
  if (in.bad()) return error(fmt::format("{} (os error {})", std::strerror(errno), errno));
  return bytes;
}

}  // namespace

Result<std::shared_ptr<SharedModel>> load_model(const std::filesystem::path& path) {
  auto bytes = read_all(path);
  if (!bytes.has_value()) {
    return error(fmt::format("Failed to read Silero VAD model file: {}", bytes.error()));
  }
  auto runtime = platform::onnx::Runtime::shared();
  if (!runtime.has_value()) {
    return error(fmt::format("Failed to create session builder: {}", runtime.error()));
  }
  auto session = platform::onnx::Session::create(
      std::move(*runtime), *bytes,
      {.intra_op_threads = 1, .inter_op_threads = 1, .allow_spinning = false});
  if (!session.has_value()) {
    const platform::onnx::SessionError& failure = session.error();
    switch (failure.stage) {
      case platform::onnx::SessionStage::create_options:
        return error(fmt::format("Failed to create session builder: {}", failure.message));
      case platform::onnx::SessionStage::apply_options:
        return error(failure.message);
      case platform::onnx::SessionStage::load_model:
        break;
    }
    return error(fmt::format("Failed to load Silero VAD ONNX model: {}", failure.message));
  }
  // The mutex member makes SharedModel neither copyable nor movable, so it is built in place and
  // given its session afterwards.
  auto model = std::make_shared<SharedModel>();
  model->session = std::move(session).value();
  return model;
}

Result<std::shared_ptr<SharedModel>> ModelCell::get_or_load(const std::filesystem::path& path) {
  // Held through the whole load, so filled() also waits while another thread is loading.
  const std::lock_guard lock(mutex_);
  if (model_) return model_;
  BV_ASSIGN_OR_RETURN(model_, load_model(path));
  return model_;
}

bool ModelCell::filled() const {
  const std::lock_guard lock(mutex_);
  return model_ != nullptr;
}

ModelCell& session_cell() {
  // Never destroyed: the prewarm thread and capture threads may still use the
  // model while the process exits.
  static ModelCell* const cell = new ModelCell;
  return *cell;
}

}  // namespace speaker_verification::silero_vad
