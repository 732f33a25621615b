// A model loaded into the ONNX Runtime from bytes in memory, with the inputs
// and outputs it declares, run on named float32 and int64 tensors.
//
// Threads: a session is fixed once created, and the runtime allows concurrent
// runs of one session, so run() may be called from several threads at once;
// each call blocks its thread for the whole inference (keep it off the main
// loop and I/O threads). Ownership: the session holds a share of its runtime,
// so the library stays loaded while any session lives. Failures are values: the
// runtime's own message, or a text of ours for inputs we refuse before the run.
//
//   BV_ASSIGN_OR_RETURN(auto runtime, Runtime::shared());
//   auto session = Session::create(runtime, model_bytes, {.intra_op_threads = 1});
//   if (!session.has_value()) return error(session.error().message);
//   const std::array<std::int64_t, 2> shape{1, 576};
//   const InputTensor inputs[] = {{.name = "input", .shape = shape, .data = samples}, ...};
//   BV_ASSIGN_OR_RETURN(auto outputs, (*session)->run(inputs));
//   const auto* probability = std::get_if<std::vector<float>>(&outputs[0].data);
#pragma once
#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "platform/onnx/tensor.h"

namespace platform::onnx {

class Runtime;

struct SessionOptions {
  // Threads for the work inside one operator; 1 runs it on the caller's thread.
  int intra_op_threads = 1;
  // Threads for running independent operators side by side.
  int inter_op_threads = 1;
  // Whether idle pool threads spin before sleeping: faster hand-offs, busy cores.
  bool allow_spinning = false;
};

// The step at which creating a session failed, so callers can word each case.
enum class SessionStage {
  create_options,  // the runtime could not make an options object
  apply_options,   // it refused a thread count or the spinning setting
  load_model,      // the model bytes were refused, or reading the model's inputs failed
};

struct SessionError {
  SessionStage stage;
  std::string message;  // the runtime's own text
};

class Session {
 public:
  // Loads `model` (read during the call only) into `runtime`.
  static std::expected<std::unique_ptr<Session>, SessionError> create(
      std::shared_ptr<Runtime> runtime, std::span<const std::byte> model,
      const SessionOptions& options = {});

  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // As the model declares them, in the model's order.
  const std::vector<TensorInfo>& inputs() const;
  const std::vector<TensorInfo>& outputs() const;

  // Runs the model once and returns every output in the model's order. Each
  // input is checked first: its name must be one of inputs() and appear once,
  // no dimension may be negative, and the values must fill the shape exactly.
  // Inputs the model needs but that are missing, and element types or shapes
  // the model refuses, come back as the runtime's text. An output that is not a
  // float32 or int64 tensor fails the run.
  Result<std::vector<Tensor>> run(std::span<const InputTensor> inputs) const;

 private:
  struct Impl;
  explicit Session(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::onnx
