// The optional noise-cancel runtime: the shared library "libtarnel_nc.so" and
// its model bundle, found and loaded at run time. The program does not ship
// them; without them every caller goes on without enhancement.
//
// Where it is looked for: an installed program's resources folder (beside the
// executable, or one level up), as <root>/vora/lib/libtarnel_nc.so and
// <root>/vora/models/advanced_dfnet16k_model_best_onnx.tar.gz. A release build
// looks nowhere else: code is loaded only from the program's own files. A
// development build also honours BRISVALE_VORA_LIB_PATH and
// BRISVALE_VORA_MODEL_PATH and searches from the working directory first.
//
// The loaded runtime is shared and stays for the life of the process. The
// process slot (VORA_RUNTIME) is guarded by one mutex held for the whole search
// and load, so concurrent first callers wait for one load; a failed load stores
// nothing and the next caller searches again. Blocking file and loader work:
// never on the main loop or an audio callback.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/env.h"

namespace speaker::vora {

inline constexpr const char* library_name = "libtarnel_nc.so";
inline constexpr const char* model_name = "advanced_dfnet16k_model_best_onnx.tar.gz";

// The seven entry points, as the library declares them.
struct EntryPoints {
  void* (*model_load_from_path)(const char* path) = nullptr;
  void (*model_free)(void* model) = nullptr;
  void* (*session_create)(void* model, std::uint32_t sample_rate, float atten_lim_db) = nullptr;
  void (*session_free)(void* session) = nullptr;
  std::size_t (*get_frame_length)(void* session) = nullptr;
  int (*process_frame)(void* session, const float* in, float* out) = nullptr;
  void (*reset)(void* session) = nullptr;
};

// A loaded library with its model. Frees the model when dropped (the library
// itself stays mapped: sessions may outlive nothing, but code addresses must
// never dangle).
class Runtime {
 public:
  Runtime(void* library, void* model, EntryPoints entry_points);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  const EntryPoints& entry_points() const { return entry_points_; }
  void* model() const { return model_; }

 private:
  void* library_;
  void* model_;
  EntryPoints entry_points_;
};

// What the search starts from. current() reads the running process.
struct Locator {
  std::optional<std::filesystem::path> working_dir;
  std::optional<std::filesystem::path> executable;
  bool dev_build = false;
  const core::env::Env* env = &core::env::system_env();

  static Locator current();
};

// candidate_roots: the folders searched, best first.
std::vector<std::filesystem::path> candidate_roots(const Locator& locator);

// load_runtime: search, open the library (local, lazy binding), resolve the
// seven entry points and load the model. Nothing when any step fails.
std::shared_ptr<Runtime> load_runtime(const Locator& locator);

// A slot for one loaded runtime; the process has one (runtime_slot()).
class RuntimeSlot {
 public:
  // The loaded runtime, or a fresh load_runtime() that is kept on success.
  std::shared_ptr<Runtime> get_or_load(const Locator& locator);

 private:
  std::mutex mutex_;
  std::shared_ptr<Runtime> runtime_;  // guarded by mutex_
};

RuntimeSlot& runtime_slot();

}  // namespace speaker::vora
