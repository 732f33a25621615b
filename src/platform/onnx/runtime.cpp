#include "platform/onnx/runtime.h"

#include <dlfcn.h>
#include <fmt/format.h>
#include <onnxruntime_c_api.h>

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/onnx/detail/ort_error.h"
#include "platform/onnx/detail/ort_ptr.h"
#include "platform/onnx/detail/runtime_impl.h"

namespace platform::onnx {

namespace detail {

void DlClose::operator()(void* handle) const { dlclose(handle); }

}  // namespace detail

namespace {

// The name the runtime prints beside its own log lines.
constexpr const char* log_id = "brisvale";

std::string last_dl_error() {
  const char* text = dlerror();
  return text != nullptr ? std::string(text) : std::string("unknown dynamic loader error");
}

}  // namespace

std::string installed_library_path() { return BRISVALE_ORT_LIBRARY; }

std::string library_path(const core::env::Env& env) {
  std::optional<std::string> configured = env.get(library_path_variable);
  if (configured.has_value() && !configured->empty()) return std::move(*configured);
  return installed_library_path();
}

Result<std::shared_ptr<Runtime>> Runtime::load(const LoadOptions& options) {
  const std::string& path = options.library_path;
  auto impl = std::make_unique<Impl>();
  impl->library_path = path;

  // RTLD_NODELETE: the runtime keeps threads and static state that do not
  // survive being unmapped, so closing our handle only drops the reference.
  dlerror();
  impl->library.reset(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
  if (!impl->library) {
    return error(fmt::format("Cannot load the ONNX Runtime library {}: {}", path, last_dl_error()));
  }

  using GetApiBase = const OrtApiBase* (*)();
  dlerror();
  void* symbol = dlsym(impl->library.get(), "OrtGetApiBase");
  if (symbol == nullptr) {
    return error(fmt::format("The library {} is not ONNX Runtime (no OrtGetApiBase): {}", path,
                             last_dl_error()));
  }
  const OrtApiBase* base = reinterpret_cast<GetApiBase>(symbol)();
  if (base == nullptr) {
    return error(fmt::format("The ONNX Runtime library {} returned no API base", path));
  }
  const char* version = base->GetVersionString();
  impl->version = version != nullptr ? version : "";

  impl->api = base->GetApi(options.api_version);
  if (impl->api == nullptr) {
    return error(
        fmt::format("The ONNX Runtime library {} (version {}) does not support C API version {}",
                    path, impl->version, options.api_version));
  }

  OrtEnv* env = nullptr;
  const Status created =
      detail::from_ort(*impl->api, impl->api->CreateEnv(ORT_LOGGING_LEVEL_WARNING, log_id, &env));
  if (!created.has_value()) {
    return error(fmt::format("Cannot create the ONNX Runtime environment from {}: {}", path,
                             created.error()));
  }
  impl->env = detail::EnvPtr(env, detail::OrtRelease{impl->api});
  return std::shared_ptr<Runtime>(new Runtime(std::move(impl)));
}

Result<std::shared_ptr<Runtime>> Runtime::shared(const core::env::Env& env) {
  struct Cell {
    std::mutex mutex;
    std::shared_ptr<Runtime> runtime;  // guarded by mutex; set once, never cleared
  };
  // Never destroyed: sessions held by other statics may outlive any exit-time
  // destructor order, and the runtime's threads do not take kindly to teardown
  // while the process ends.
  static Cell* const cell = new Cell;

  std::lock_guard lock(cell->mutex);
  if (cell->runtime) return cell->runtime;
  BV_ASSIGN_OR_RETURN(cell->runtime, load(LoadOptions{.library_path = onnx::library_path(env)}));
  return cell->runtime;
}

Runtime::Runtime(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Runtime::~Runtime() = default;

const std::string& Runtime::library_path() const { return impl_->library_path; }

const std::string& Runtime::version() const { return impl_->version; }

}  // namespace platform::onnx
