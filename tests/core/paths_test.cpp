#include "core/paths.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace {

using core::env::FakeEnv;
using Path = std::optional<std::filesystem::path>;

TEST(paths, xdg_variables_and_home_fallbacks) {
  struct Case {
    const char* what;
    std::function<Path(const core::env::Env&)> fn;
    FakeEnv env;
    Path want;
  };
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
      {"cache from HOME", core::paths::cache_home, FakeEnv{{"HOME", "/home/a"}},
       "/home/a/.cache"},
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
  EXPECT_EQ(core::paths::home_dir(FakeEnv{{"HOME", "relative"}}), home);
}

}  // namespace
