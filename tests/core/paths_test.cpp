/*
 * Checks where the user's folders and the shipped resources are looked up. The folder functions
 * take their environment as an argument, so each case passes a fake one and the real variables of
 * the process play no part. The resource lookup is tested on a real folder tree that mimics both a
 * build and an install.
 */
#include "core/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "support/files.h"

namespace {

using core::env::FakeEnv;
using Path = std::optional<std::filesystem::path>;

TEST(paths, xdg_variables_and_home_fallbacks) {
  struct Case {
    const char* what;
    // The folder functions share this signature, which lets one table cover them all.
    std::function<Path(const core::env::Env&)> fn;
    FakeEnv env;
    // Empty when the function is expected to find no folder at all.
    Path want;
  };
  // An XDG value counts only when it is an absolute path: "cfg" and "" are both passed over in
  // favour of the folder under HOME. The runtime folder has no such substitute, so a relative or
  // unset value gives nothing, even when HOME is set.
  const Case cases[] = {
      {"config from XDG", core::paths::config_home,
       FakeEnv{{"HOME", "/home/a"}, {"XDG_CONFIG_HOME", "/cfg"}}, "/cfg"},
      {"config from HOME", core::paths::config_home, FakeEnv{{"HOME", "/home/a"}},
       "/home/a/.config"},
      {"relative XDG is ignored", core::paths::config_home,
       FakeEnv{{"HOME", "/home/a"}, {"XDG_CONFIG_HOME", "cfg"}}, "/home/a/.config"},
      {"empty XDG is ignored", core::paths::data_home,
       FakeEnv{{"HOME", "/home/a"}, {"XDG_DATA_HOME", ""}}, "/home/a/.local/share"},
      {"data from XDG", core::paths::data_home,
       FakeEnv{{"HOME", "/home/a"}, {"XDG_DATA_HOME", "/d"}}, "/d"},
      {"cache from HOME", core::paths::cache_home, FakeEnv{{"HOME", "/home/a"}}, "/home/a/.cache"},
      {"app config folder", core::paths::app_config_dir,
       FakeEnv{{"HOME", "/home/a"}, {"XDG_CONFIG_HOME", "/cfg"}}, "/cfg/io.brisvale.brisvale"},
      {"app cache folder", core::paths::app_cache_dir, FakeEnv{{"HOME", "/home/a"}},
       "/home/a/.cache/io.brisvale.brisvale"},
      {"runtime dir set", core::paths::runtime_dir, FakeEnv{{"XDG_RUNTIME_DIR", "/run/user/7"}},
       "/run/user/7"},
      {"runtime dir has no fallback", core::paths::runtime_dir, FakeEnv{{"HOME", "/home/a"}},
       std::nullopt},
      {"relative runtime dir", core::paths::runtime_dir, FakeEnv{{"XDG_RUNTIME_DIR", "run"}},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.fn(c.env), c.want);
  }
}

TEST(paths, home_falls_back_to_the_password_database) {
  // Without $HOME the account's home folder is used, which is always absolute.
  const auto home = core::paths::home_dir(FakeEnv{});
  ASSERT_TRUE(home.has_value());
  EXPECT_TRUE(home->is_absolute());
  // A relative HOME is treated like an unset one and gives the same folder as the empty
  // environment.
  EXPECT_EQ(core::paths::home_dir(FakeEnv{{"HOME", "relative"}}), home);
}

// Beside the program first (the build tree), then a folder up (an install with
// the program in bin/); folders and missing files are not resources.
TEST(paths, shipped_resource_beside_the_program_or_a_folder_up) {
  test_support::TempDir root("bv-shipped");
  const std::filesystem::path r = root.path();
  std::filesystem::create_directories(r / "bin");
  std::filesystem::create_directories(r / "resources" / "icons");
  // This makes a folder called dir.png, a path that exists but is not a file.
  std::filesystem::create_directories(r / "build" / "resources" / "icons" / "dir.png");
  test_support::write_file(r / "resources" / "icons" / "icon.png", "png");
  test_support::write_file(r / "build" / "resources" / "icons" / "icon.png", "png");
  namespace paths = core::paths;
  // There is no bin/resources, so the lookup moves one folder up. The program file itself is not
  // created; only its path matters.
  EXPECT_EQ(paths::shipped_resource(r / "bin" / "brisvale", "icons/icon.png"),
            r / "resources" / "icons" / "icon.png");
  // Both copies of icon.png are in reach from here, so this fails if the folder above is tried
  // first.
  EXPECT_EQ(paths::shipped_resource(r / "build" / "brisvale", "icons/icon.png"),
            r / "build" / "resources" / "icons" / "icon.png");
  // No dir.png exists a folder up either, so the result rests on the folder being refused.
  EXPECT_EQ(paths::shipped_resource(r / "build" / "brisvale", "icons/dir.png"), std::nullopt);
  EXPECT_EQ(paths::shipped_resource(r / "bin" / "brisvale", "icons/missing.png"), std::nullopt);
}

}  // namespace
