#include "platform/onnx/detail/ort_error.h"

#include <string>

#include "platform/onnx/detail/ort_ptr.h"

namespace platform::onnx::detail {

Status from_ort(const OrtApi& api, OrtStatus* status) {
  if (status == nullptr) return {};
  const StatusPtr owned(status, OrtRelease{&api});
  const char* message = api.GetErrorMessage(owned.get());
  return error(message != nullptr ? std::string(message)
                                  : std::string("unknown ONNX Runtime error"));
}

}  // namespace platform::onnx::detail
