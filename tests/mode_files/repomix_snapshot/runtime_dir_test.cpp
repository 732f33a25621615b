#include "mode_files/repomix_snapshot/runtime_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/files.h"

namespace rs = mode_files::repomix_snapshot;
namespace fs = std::filesystem;

namespace {

TEST(PackerRuntimeDir, BesideTheExecutableFirstThenOneLevelUp) {
  test_support::TempDir dir{"bv-packer-runtime"};
  const fs::path exe = dir.path() / "bin" / "brisvale";
  fs::create_directories(exe.parent_path());
  EXPECT_EQ(rs::runtime_dir_for(exe), fs::path());

  fs::create_directories(dir.path() / "resources" / "repomix");
  EXPECT_EQ(rs::runtime_dir_for(exe), dir.path() / "resources" / "repomix");

  fs::create_directories(dir.path() / "bin" / "resources" / "repomix");
  EXPECT_EQ(rs::runtime_dir_for(exe), dir.path() / "bin" / "resources" / "repomix");
}

}  // namespace
