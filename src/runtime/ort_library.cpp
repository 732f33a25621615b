/*
 * Looks for the library file in two places near the executable and passes the first one found to
 * the caller's setter, which is not called when there is none.
 */
#include "runtime/ort_library.h"

#include <sys/stat.h>

namespace runtime::ort_library {
namespace fs = std::filesystem;

std::optional<fs::path> choose(const fs::path& exe) {
  const fs::path folder = exe.parent_path();
  for (const fs::path& candidate : {folder / relative_path, folder / ".." / relative_path}) {
    struct stat st {};
    // stat follows symbolic links, so a dangling link is passed over.
    if (::stat(candidate.c_str(), &st) == 0) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> export_path(const fs::path& exe,
                                       const std::function<void(const std::string& path)>& set) {
  const std::optional<fs::path> chosen = choose(exe);
  if (!chosen) return std::nullopt;
  std::string text = chosen->string();
  if (text.empty()) return std::nullopt;
  set(text);
  return text;
}

}  // namespace runtime::ort_library
