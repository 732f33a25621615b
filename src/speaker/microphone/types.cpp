#include "speaker/microphone/types.h"

#include <string_view>
#include <system_error>

#ifndef BRISVALE_DEV_BUILD
#define BRISVALE_DEV_BUILD 0
#endif

namespace speaker::microphone::types {
namespace {

// The project's build output folder and build manifest, as laid out by the
// CMake presets (build/<preset>/brisvale beside the top-level CMakeLists.txt).
constexpr std::string_view build_folder_name = "build";
constexpr std::string_view manifest_name = "CMakeLists.txt";

}  // namespace

bool dev_switches_compiled_in() { return BRISVALE_DEV_BUILD != 0; }

bool is_in_build_tree(const std::filesystem::path& executable) {
  std::filesystem::path current = executable;
  while (!current.empty()) {
    if (current.filename() == build_folder_name) {
      std::error_code ec;
      if (std::filesystem::is_regular_file(current.parent_path() / manifest_name, ec)) {
        return true;
      }
    }
    std::filesystem::path parent = current.parent_path();
    if (parent == current) break;  // the root
    current = std::move(parent);
  }
  return false;
}

bool dev_build() {
  if (!dev_switches_compiled_in()) return false;
  std::error_code ec;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return false;
  return is_in_build_tree(executable);
}

}  // namespace speaker::microphone::types
