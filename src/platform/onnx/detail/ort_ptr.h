// Owners for the ONNX Runtime handles this module creates. The release
// functions live in the function table of the library loaded at run time, so
// every owner carries the table its handle came from; a default-constructed
// owner holds nothing and never calls it.
#pragma once
#include <onnxruntime_c_api.h>

#include <memory>

namespace platform::onnx::detail {

struct OrtRelease {
  const OrtApi* api = nullptr;

  void operator()(OrtEnv* p) const { api->ReleaseEnv(p); }
  void operator()(OrtStatus* p) const { api->ReleaseStatus(p); }
  void operator()(OrtSessionOptions* p) const { api->ReleaseSessionOptions(p); }
  void operator()(OrtSession* p) const { api->ReleaseSession(p); }
  void operator()(OrtMemoryInfo* p) const { api->ReleaseMemoryInfo(p); }
  void operator()(OrtValue* p) const { api->ReleaseValue(p); }
  void operator()(OrtTypeInfo* p) const { api->ReleaseTypeInfo(p); }
  void operator()(OrtTensorTypeAndShapeInfo* p) const { api->ReleaseTensorTypeAndShapeInfo(p); }
};

using EnvPtr = std::unique_ptr<OrtEnv, OrtRelease>;
using StatusPtr = std::unique_ptr<OrtStatus, OrtRelease>;
using SessionOptionsPtr = std::unique_ptr<OrtSessionOptions, OrtRelease>;
using SessionPtr = std::unique_ptr<OrtSession, OrtRelease>;
using MemoryInfoPtr = std::unique_ptr<OrtMemoryInfo, OrtRelease>;
using ValuePtr = std::unique_ptr<OrtValue, OrtRelease>;
using TypeInfoPtr = std::unique_ptr<OrtTypeInfo, OrtRelease>;
using TensorTypeAndShapeInfoPtr = std::unique_ptr<OrtTensorTypeAndShapeInfo, OrtRelease>;

// A string the runtime allocated for us (input and output names), given back
// to the allocator that made it.
struct OrtAllocatorFree {
  const OrtApi* api = nullptr;
  OrtAllocator* allocator = nullptr;

  void operator()(char* p) const {
    // Freeing through the default allocator cannot fail; a status would only
    // need releasing.
    if (OrtStatus* status = api->AllocatorFree(allocator, p)) api->ReleaseStatus(status);
  }
};

using AllocatedString = std::unique_ptr<char, OrtAllocatorFree>;

}  // namespace platform::onnx::detail
