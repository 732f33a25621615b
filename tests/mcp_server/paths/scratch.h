// A scratch folder for path tests, in a place the guard lets through: the guard
// refuses everything under the shared temporary folder (and the other system
// folders), so fixtures that must pass it cannot live there. The build tree is
// tried first; a tree that itself lies in a refused folder (a clone under /tmp)
// falls back to a folder in the home folder. Removed with everything in it.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "mcp_server/paths/guard.h"
#include "mcp_server/paths/protected_roots.h"
#include "support/build_paths.h"

namespace paths_test {

class Scratch {
 public:
  Scratch() {
    std::error_code ec;
    const std::filesystem::path parent = usable_parent();
    std::filesystem::create_directories(parent, ec);
    std::string pattern = (parent / "paths-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp failed for " << pattern;
      return;
    }
    path_ = std::filesystem::canonical(pattern, ec);
  }
  ~Scratch() {
    std::error_code ignored;
    if (path_.empty()) return;
    std::filesystem::remove_all(path_, ignored);
    std::filesystem::remove(path_.parent_path(), ignored);  // only when no other run uses it
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  static bool refused(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::path probe = folder;
    // The nearest part of the folder that exists stands for it.
    while (!std::filesystem::exists(probe, ec) && probe.has_parent_path() &&
           probe != probe.parent_path()) {
      probe = probe.parent_path();
    }
    const std::filesystem::path canonical = std::filesystem::canonical(probe, ec);
    if (ec) return true;
    for (const std::filesystem::path& root : mcp_server::paths::protected_roots()) {
      if (mcp_server::paths::is_within(canonical, root)) return true;
    }
    return false;
  }
  static std::filesystem::path usable_parent() {
    const std::filesystem::path in_tree = std::filesystem::path(BRISVALE_BINARY_DIR) / "scratch";
    if (!refused(in_tree)) return in_tree;
    const char* home = ::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "/") / "brisvale-test-scratch";
  }

  std::filesystem::path path_;
};

}  // namespace paths_test
