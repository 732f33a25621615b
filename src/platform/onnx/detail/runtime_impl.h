// What a loaded runtime holds. Shared by runtime.cpp (which fills it) and
// session.cpp (which creates sessions in its environment).
#pragma once
#include <onnxruntime_c_api.h>

#include <memory>
#include <string>

#include "platform/onnx/detail/ort_ptr.h"
#include "platform/onnx/runtime.h"

namespace platform::onnx {

namespace detail {

struct DlClose {
  void operator()(void* handle) const;
};

// A handle from dlopen, closed when dropped.
using LibraryHandle = std::unique_ptr<void, DlClose>;

}  // namespace detail

// Immutable after load. Members are declared so the environment is released
// before the library is closed.
struct Runtime::Impl {
  std::string library_path;
  std::string version;
  detail::LibraryHandle library;
  // The library's table for the version we asked for. Only functions that
  // version already had may be called, even though the headers we compile
  // against describe a newer table.
  const OrtApi* api = nullptr;
  detail::EnvPtr env;
};

}  // namespace platform::onnx
