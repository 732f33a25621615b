// A scratch application data folder and a signed-in user for workspace tests.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>

#include "mode_files/context_workspace/location.h"
#include "support/files.h"

namespace workspace_test {

class Scratch {
 public:
  Scratch();
  std::filesystem::path config() const { return dir_.path() / "config"; }
  std::filesystem::path app_data() const { return config() / "io.brisvale.brisvale"; }
  // <app data>/mode-context/<sha256("user-1")>, the hash computed by sha256sum.
  std::filesystem::path user_folder() const;
  const mode_files::context_workspace::Host& host() const { return host_; }

 private:
  test_support::TempDir dir_{"bv-workspace"};
  mode_files::context_workspace::Host host_;
};

// The permission bits of a path (without following a final link).
mode_t mode_of(const std::filesystem::path& path);

// A mode id not used by another test in this process (the deleted set lives
// for the whole process).
std::string fresh_mode_id(const std::string& stem);

}  // namespace workspace_test
