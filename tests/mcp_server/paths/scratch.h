// A scratch folder for path tests, made inside the build tree. The guard refuses
// everything under the shared temporary folder and the other system folders; when
// the build tree lies in one (a clone under /tmp), the guard's system folders
// leave out the ones that hold the scratch folder while it lives, so that its files
// can pass. Removed with everything in it.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "mcp_server/paths/guard.h"
#include "mcp_server/paths/protected_roots.h"
#include "support/build_paths.h"

namespace paths_test {

class Scratch {
 public:
  Scratch() {
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(BRISVALE_BINARY_DIR) / "scratch";
    std::filesystem::create_directories(parent, ec);
    std::string pattern = (parent / "paths-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp failed for " << pattern;
      return;
    }
    path_ = std::filesystem::canonical(pattern, ec);
    std::vector<std::filesystem::path> kept;
    for (const std::filesystem::path& folder : mcp_server::paths::default_system_folders()) {
      const std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, ec);
      if (mcp_server::paths::is_within(path_, canonical)) {
        holders_.push_back(folder);
      } else {
        kept.push_back(folder);
      }
    }
    if (!holders_.empty()) mcp_server::paths::set_system_folders_for_tests(std::move(kept));
  }
  ~Scratch() {
    std::error_code ignored;
    if (!holders_.empty()) mcp_server::paths::set_system_folders_for_tests(std::nullopt);
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Whether the scratch folder lies in the system folder `folder`, which the
  // guard then lets through: a check that it is refused cannot be made here.
  bool held_by(const std::filesystem::path& folder) const {
    for (const std::filesystem::path& holder : holders_) {
      if (holder == folder) return true;
    }
    return false;
  }

 private:
  std::filesystem::path path_;
  std::vector<std::filesystem::path> holders_;  // the system folders that hold path_
};

}  // namespace paths_test
