// The ONNX Runtime library, opened at run time rather than linked. The library
// comes from ORT_DYLIB_PATH when that is set and not empty, else from the copy
// the build installed beside the program. Loading opens it with dlopen, asks it
// for C API version 23 and creates the runtime environment.
//
// Runtime::shared() is the process-wide runtime: the first successful call
// loads it, every later call returns the same object, and it is never unloaded.
// A failed load is not remembered, so a later call tries again. Runtime::load()
// makes a separate instance that nothing else sees (tests use it for the failure
// paths without touching the shared one).
//
// Threads: every call may run on any thread; shared() blocks while another
// thread is loading. Loading blocks on file I/O and should not run on the main
// loop. Ownership: sessions hold a share of the runtime they were made from.
// Failures are error texts naming the library path and the reason.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/env.h"
#include "core/result.h"

namespace platform::onnx {

class Session;

// The C API version we ask the library for; newer libraries still serve it.
inline constexpr std::uint32_t requested_api_version = 23;

// The environment variable that points at the library to load.
inline constexpr std::string_view library_path_variable = "ORT_DYLIB_PATH";

// Where the build installed the library (used when the variable is unset).
std::string installed_library_path();

// The library a load would open: the variable's value when set and not empty,
// else installed_library_path().
std::string library_path(const core::env::Env& env);

struct LoadOptions {
  std::string library_path;
  std::uint32_t api_version = requested_api_version;
};

class Runtime {
 public:
  // The process-wide runtime, loaded on the first successful call from
  // library_path(env). Later calls ignore `env` and return the same object.
  static Result<std::shared_ptr<Runtime>> shared(
      const core::env::Env& env = core::env::system_env());

  // A runtime of its own, loaded from exactly `options.library_path`.
  static Result<std::shared_ptr<Runtime>> load(const LoadOptions& options);

  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The path the library was opened from.
  const std::string& library_path() const;
  // The library's own version text, such as "1.29.0".
  const std::string& version() const;

 private:
  friend class Session;
  struct Impl;
  explicit Runtime(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::onnx
