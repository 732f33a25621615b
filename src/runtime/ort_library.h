// Where the model runtime finds the ONNX Runtime library. Start-up points
// ORT_DYLIB_PATH at the copy shipped beside the executable, so every later load
// (platform/onnx) uses the application's own library, whatever the user exported.
// When no copy is there the variable is left as it was.
//
// Candidates, best first, relative to the executable's folder:
//   resources/onnxruntime/libonnxruntime.so      (the build tree, or an install
//                                                 that keeps resources beside it)
//   ../resources/onnxruntime/libonnxruntime.so   (an install with the executable
//                                                 in a bin/ folder)
//
// Blocking metadata reads; called once on the main thread at start-up, before
// other threads exist (setting a variable is not safe while others read it).
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace runtime::ort_library {

// The variable the model runtime reads the library's path from.
inline constexpr const char* variable = "ORT_DYLIB_PATH";

// The library's path below a resources folder.
inline constexpr const char* relative_path = "resources/onnxruntime/libonnxruntime.so";

// The first candidate whose metadata can be read, for the executable `exe`.
std::optional<std::filesystem::path> choose(const std::filesystem::path& exe);

// Chooses for `exe` and, when a candidate exists and its text is not empty, hands
// it to `set` (which replaces ORT_DYLIB_PATH) and answers it.
std::optional<std::string> export_path(const std::filesystem::path& exe,
                                       const std::function<void(const std::string& path)>& set);

}  // namespace runtime::ort_library
