// Tensors as they cross the boundary of a model run: what a model declares for
// its inputs and outputs, borrowed views for the inputs of one run, and owned
// copies of its outputs. Plain values: no runtime handles, no threads.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::onnx {

// The element types a run can take and give back; `other` marks anything else
// a model declares (including inputs that are not tensors at all).
enum class ElementType { float32, int64, other };

// One input or output as the model declares it. Dimensions the model leaves
// open (named or unnamed) are -1; an empty shape is a scalar. Inputs that are
// not tensors have element type `other` and an empty shape.
struct TensorInfo {
  std::string name;
  ElementType element_type = ElementType::other;
  std::vector<std::int64_t> shape;
};

// One input of a run. Everything is borrowed and must stay valid for the call;
// the values are read, never written. An empty shape is a scalar (one value).
struct InputTensor {
  std::string_view name;
  std::span<const std::int64_t> shape;
  std::variant<std::span<const float>, std::span<const std::int64_t>> data;
};

// One output of a run, copied out of the runtime.
struct Tensor {
  std::string name;
  std::vector<std::int64_t> shape;
  std::variant<std::vector<float>, std::vector<std::int64_t>> data;
};

}  // namespace platform::onnx
