// The scratch home every test program gets (tests/support/scratch_home.cpp):
// the user's folders point into one fresh folder of this process, never into
// the home the password database names.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/env.h"
#include "core/paths.h"

namespace {

namespace fs = std::filesystem;

TEST(scratch_home, the_user_folders_are_the_programs_own) {
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  const fs::path root = fs::path(home).parent_path();
  EXPECT_TRUE(root.filename().string().starts_with("bv-test-home.")) << home;
  for (const char* variable :
       {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
    SCOPED_TRACE(variable);
    const char* value = std::getenv(variable);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(fs::path(value).parent_path(), root);
    EXPECT_TRUE(fs::is_directory(value));
  }
  const passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  EXPECT_NE(fs::path(entry->pw_dir), fs::path(home));
  // What the product derives from them stays inside as well.
  const auto config = core::paths::app_config_dir(core::env::system_env());
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->parent_path().parent_path(), root);
}

}  // namespace
