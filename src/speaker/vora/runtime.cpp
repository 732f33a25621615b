/*
 * Finds the noise-cancel library and its model on disk, loads both and hands them out as one
 * shared Runtime. A Locator describes the starting points, candidate_roots turns it into folders,
 * and load_runtime takes an override or the first match for each file before it opens anything.
 * RuntimeSlot wraps that in a lock and remembers the first success. Failures come back as a null
 * pointer.
 */
#include "speaker/vora/runtime.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <string_view>
#include <system_error>

#include "speaker/microphone/types.h"

namespace speaker::vora {
namespace fs = std::filesystem;
namespace {

// Passes for whatever stat can reach, folders included, and follows symbolic links. A path that
// cannot be examined counts as absent.
bool has_metadata(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// A development override naming an existing path.
std::optional<fs::path> override_path(const Locator& locator, std::string_view variable) {
  if (!locator.dev_build) return std::nullopt;
  const std::optional<std::string> value = locator.env->get(variable);
  if (!value || !has_metadata(*value)) return std::nullopt;
  return fs::path(*value);
}

// Library and model are each looked up on their own, so they may come from different roots.
std::optional<fs::path> first_under_roots(const Locator& locator, const fs::path& relative) {
  for (const fs::path& root : candidate_roots(locator)) {
    fs::path candidate = root / relative;
    if (has_metadata(candidate)) return candidate;
  }
  return std::nullopt;
}

// Leaves slot untouched when the symbol is missing. The caller's slot type is trusted as the
// signature, so it has to match what the library exports.
template <class Fn>
bool resolve(void* library, const char* name, Fn& slot) {
  void* symbol = ::dlsym(library, name);
  if (symbol == nullptr) return false;
  slot = reinterpret_cast<Fn>(symbol);
  return true;
}

}  // namespace

Runtime::Runtime(void* library, void* model, EntryPoints entry_points)
    : library_(library), model_(model), entry_points_(entry_points) {}

Runtime::~Runtime() {
  if (model_ != nullptr) entry_points_.model_free(model_);
  (void)library_;
}

Locator Locator::current() {
  Locator locator;
  // The error_code overloads do not throw for a failed lookup; the field stays empty and
  // candidate_roots skips the folders that depend on it.
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (!ec) locator.working_dir = std::move(cwd);
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) locator.executable = std::move(exe);
  locator.dev_build = speaker::microphone::types::dev_build();
  return locator;
}

std::vector<fs::path> candidate_roots(const Locator& locator) {
  std::vector<fs::path> roots;
  if (locator.dev_build && locator.working_dir) {
    roots.push_back(*locator.working_dir);
    roots.push_back(*locator.working_dir / "resources");
  }
  if (locator.executable) {
    const fs::path folder = locator.executable->parent_path();
    // For an executable at /opt/app/bin/tool these are /opt/app/bin/resources and
    // /opt/app/bin/../resources; the ".." is left for the file system to resolve.
    roots.push_back(folder / "resources");
    roots.push_back(folder / ".." / "resources");
  }
  return roots;
}

std::shared_ptr<Runtime> load_runtime(const Locator& locator) {
  std::optional<fs::path> library = override_path(locator, "BRISVALE_VORA_LIB_PATH");
  if (!library) library = first_under_roots(locator, fs::path("vora") / "lib" / library_name);
  if (!library) return nullptr;
  std::optional<fs::path> model = override_path(locator, "BRISVALE_VORA_MODEL_PATH");
  if (!model) model = first_under_roots(locator, fs::path("vora") / "models" / model_name);
  if (!model) return nullptr;
  const std::string model_text = model->string();
  // c_str() would end at an embedded NUL, and the library would be given a shorter path than the
  // one that was checked.
  if (model_text.find('\0') != std::string::npos) return nullptr;

  void* handle = ::dlopen(library->c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  EntryPoints entry;
  const bool resolved =
      resolve(handle, "tarnel_nc_model_load_from_path", entry.model_load_from_path) &&
      resolve(handle, "tarnel_nc_model_free", entry.model_free) &&
      resolve(handle, "tarnel_nc_session_create", entry.session_create) &&
      resolve(handle, "tarnel_nc_session_free", entry.session_free) &&
      resolve(handle, "tarnel_nc_get_frame_length", entry.get_frame_length) &&
      resolve(handle, "tarnel_nc_process_frame", entry.process_frame) &&
      resolve(handle, "tarnel_nc_reset", entry.reset);
  // Closing the handle is fine here and after a failed model load, because no Runtime yet holds
  // addresses into the library.
  if (!resolved) {
    ::dlclose(handle);
    return nullptr;
  }
  void* loaded = entry.model_load_from_path(model_text.c_str());
  if (loaded == nullptr) {
    ::dlclose(handle);
    return nullptr;
  }
  return std::make_shared<Runtime>(handle, loaded, entry);
}

std::shared_ptr<Runtime> RuntimeSlot::get_or_load(const Locator& locator) {
  const std::lock_guard lock(mutex_);
  // The slot keeps its own reference, so the runtime stays loaded after the last session drops its
  // copy.
  if (!runtime_) runtime_ = load_runtime(locator);
  return runtime_;
}

RuntimeSlot& runtime_slot() {
  // Never destroyed: sessions on detached threads may outlive exit-time
  // destructors.
  static RuntimeSlot* const slot = new RuntimeSlot;
  return *slot;
}

}  // namespace speaker::vora
