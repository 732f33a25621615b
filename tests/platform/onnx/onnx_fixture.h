// Helpers shared by the model-runtime tests: temporary folders, files in and
// out, tiny models written by the onnx Python package at test time, and a
// driver that feeds the voice-activity model the way it expects.
#pragma once
#include "support/files.h"
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/onnx/runtime.h"
#include "platform/onnx/session.h"

namespace platform::onnx::test_support {

using ::test_support::read_file;
using ::test_support::TempDir;
using ::test_support::write_file;


Result<std::vector<std::byte>> read_bytes(const std::filesystem::path& path);
Status write_text(const std::filesystem::path& path, std::string_view text);

// Runs a shell command; an error names the command and its exit status.
Status run_command(const std::string& command);

// Quotes a path for the shell.
std::string quoted(const std::filesystem::path& path);

// Builds a model with the onnx package: `graph_code` is Python that defines
// `graph` (onnx.helper and TensorProto are imported as `h` and `T`). The model
// is written to `dir` and its bytes returned.
Result<std::vector<std::byte>> make_model(const TempDir& dir, std::string_view graph_code);

// The process-wide runtime, loaded from the build's own copy of the library.
Result<std::shared_ptr<Runtime>> installed_runtime();

// The voice-activity model the build installs.
Result<std::unique_ptr<Session>> silero_session(const SessionOptions& options = {});

// One audio stream through the voice-activity model at 16 kHz: each call
// takes 512 new samples, prepends the last 64 samples of the previous chunk,
// and carries the recurrent state from one call to the next.
class SileroStream {
 public:
  static constexpr std::size_t chunk_samples = 512;
  static constexpr std::size_t context_samples = 64;
  static constexpr std::int64_t sample_rate_hz = 16'000;

  explicit SileroStream(const Session& session) : session_(session) {}

  // The speech probability of the chunk.
  Result<float> next(std::span<const float, chunk_samples> chunk);

 private:
  const Session& session_;
  std::array<float, 2 * 1 * 128> state_{};
  std::array<float, context_samples> context_{};
};

}  // namespace platform::onnx::test_support
