// A scratch folder for path tests, made inside the build tree: the guard
// refuses everything under the shared temporary folder, so fixtures that must
// pass it cannot live there. Removed with everything in it.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "support/build_paths.h"

namespace paths_test {

class Scratch {
 public:
  Scratch() {
    const std::filesystem::path parent = std::filesystem::path(BRISVALE_BINARY_DIR) / "scratch";
    std::error_code ec;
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
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace paths_test
