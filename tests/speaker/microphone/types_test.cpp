/*
 * Checks how a program decides that it is a development build. The first test lays out small
 * folder trees under a temporary root and asks the path rule about an executable path in each. The
 * second applies the same rule to the running test binary, then ties the answer of dev_build() to
 * the switches that were compiled in.
 */
#include "speaker/microphone/types.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using speaker::microphone::types::is_in_build_tree;

TEST(dev_build, the_path_rule_needs_a_build_folder_beside_the_manifest) {
  struct Case {
    std::string name;
    std::vector<std::string> files;    // made below the temporary root
    std::vector<std::string> folders;  // made below the temporary root
    std::string executable;            // below the temporary root
    bool expected;
  };
  // In the accepted cases some ancestor folder is named exactly "build" and a regular file
  // CMakeLists.txt lies next to it: for repo/build/debug/brisvale that is repo/CMakeLists.txt. The
  // search does not stop at the nearest build folder, as the last case has its manifest beside the
  // outer one.
  const Case cases[] = {
      {"preset tree",
       {"repo/CMakeLists.txt"},
       {"repo/build/debug"},
       "repo/build/debug/brisvale",
       true},
      {"test program deep in the tree",
       {"repo/CMakeLists.txt"},
       {"repo/build/h-x/tests/a/b"},
       "repo/build/h-x/tests/a/b/test_a",
       true},
      {"build folder without a manifest beside it",
       {},
       {"repo/build/debug"},
       "repo/build/debug/brisvale",
       false},
      {"manifest inside the build folder only",
       {"repo/build/CMakeLists.txt"},
       {"repo/build/debug"},
       "repo/build/debug/brisvale",
       false},
      {"manifest is a folder",
       {},
       {"repo/CMakeLists.txt", "repo/build/debug"},
       "repo/build/debug/brisvale",
       false},
      {"folder named otherwise",
       {"repo/CMakeLists.txt"},
       {"repo/Build/debug", "repo/target/debug"},
       "repo/Build/debug/brisvale",
       false},
      {"cargo-style target folder",
       {"repo/CMakeLists.txt"},
       {"repo/target/debug"},
       "repo/target/debug/brisvale",
       false},
      {"installed copy",
       {"repo/CMakeLists.txt"},
       {"opt/brisvale/bin"},
       "opt/brisvale/bin/brisvale",
       false},
      {"an outer tree counts too",
       {"outer/CMakeLists.txt"},
       {"outer/build/inner/build/debug"},
       "outer/build/inner/build/debug/brisvale",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new root for each case keeps one case's manifest from satisfying the next. Since outer
    // trees count, the false cases also need a temporary folder that does not itself lie in a
    // build tree.
    test_support::TempDir root("bv-devbuild");
    for (const std::string& folder : c.folders) fs::create_directories(root.path() / folder);
    for (const std::string& file : c.files) {
      fs::create_directories((root.path() / file).parent_path());
      test_support::write_file(root.path() / file, "project(x)\n");
    }
    // The executable is never created, so the answer has to come from its path and the folders
    // around it.
    EXPECT_EQ(is_in_build_tree(root.path() / c.executable), c.expected);
  }
}

// This test program runs from build/<tree>/tests/... of the checkout, so it is a
// development build exactly when the configuration compiled the switches in.
TEST(dev_build, follows_the_configuration_for_the_running_program) {
  // The link resolves to the real path of the binary, which is what the rule needs; the link's own
  // path has no build folder in it.
  const fs::path self = fs::read_symlink("/proc/self/exe");
  // The comparison below means something only for a program inside a build tree, so the test stops
  // here otherwise.
  ASSERT_TRUE(is_in_build_tree(self)) << self;
  EXPECT_EQ(speaker::microphone::types::dev_build(),
            speaker::microphone::types::dev_switches_compiled_in());
#if BRISVALE_DEV_BUILD
  EXPECT_TRUE(speaker::microphone::types::dev_switches_compiled_in());
#else
  EXPECT_FALSE(speaker::microphone::types::dev_build());
#endif
}

}  // namespace
