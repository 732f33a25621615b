// The one place where a status from the loaded runtime becomes our error value.
#pragma once
#include <onnxruntime_c_api.h>

#include "core/result.h"

namespace platform::onnx::detail {

// Success for a null status; otherwise the runtime's own message. Takes the
// status over and releases it in both cases.
Status from_ort(const OrtApi& api, OrtStatus* status);

}  // namespace platform::onnx::detail
