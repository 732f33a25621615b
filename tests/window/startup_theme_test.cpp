#include "window/startup_theme.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/files.h"

namespace {

namespace fs = std::filesystem;

class StartupThemeTest : public ::testing::Test {
 protected:
  fs::path folder() const { return config_.path() / "io.brisvale.brisvale"; }
  fs::path file() const { return folder() / "startup-theme.txt"; }
  void write_theme(std::string_view text) {
    fs::create_directories(folder());
    test_support::write_file(file(), text);
  }

  test_support::TempDir config_{"theme"};
  core::env::FakeEnv env_{{"XDG_CONFIG_HOME", config_.path().string()}};
};

TEST_F(StartupThemeTest, saves_the_name_alone_or_refuses_it) {
  struct Case {
    std::string name;
    std::optional<std::string> before;  // none: no file
    std::string theme;
    std::optional<std::string> error;
    std::optional<std::string> after;
  };
  const Case cases[] = {
      {"dark into a new file", std::nullopt, "dark", std::nullopt, "dark"},
      {"dark over light", "light", "dark", std::nullopt, "dark"},
      {"system over a longer old content", "light and more", "system", std::nullopt, "system"},
      {"the same name with a newline is already saved", "light\n", "light", std::nullopt,
       "light\n"},
      {"the same name with Unicode blanks is already saved", "\xC2\xA0light\xE2\x80\x83", "light",
       std::nullopt, "\xC2\xA0light\xE2\x80\x83"},
      {"overlong-encoded blanks are not white space: the file is rewritten", "\xC0\xA0light",
       "light", std::nullopt, "light"},
      {"a capital letter is refused", "light", "Dark", "unknown theme Dark", "light"},
      {"blanks are not trimmed from the name", std::nullopt, " dark", "unknown theme  dark",
       std::nullopt},
      {"an empty name is refused", std::nullopt, "", "unknown theme ", std::nullopt},
      {"an unknown name is refused", std::nullopt, "sepia", "unknown theme sepia", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder());
    if (c.before) write_theme(*c.before);
    const Status saved = window::startup_theme::save_startup_theme(env_, c.theme);
    ASSERT_EQ(saved.has_value(), !c.error.has_value());
    if (c.error) {
      EXPECT_EQ(saved.error(), *c.error);
    }
    EXPECT_EQ(fs::exists(file()), c.after.has_value());
    if (c.after) {
      EXPECT_EQ(test_support::read_file(file()), *c.after);
    }
  }
}

TEST_F(StartupThemeTest, the_same_name_twice_writes_once) {
  ASSERT_TRUE(window::startup_theme::save_startup_theme(env_, "light").has_value());
  const auto first = fs::last_write_time(file());
  struct stat before {};
  ASSERT_EQ(::stat(file().c_str(), &before), 0);
  ASSERT_TRUE(window::startup_theme::save_startup_theme(env_, "light").has_value());
  struct stat after {};
  ASSERT_EQ(::stat(file().c_str(), &after), 0);
  // An atomic write replaces the file: an unchanged inode means no write.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(fs::last_write_time(file()), first);
}

TEST_F(StartupThemeTest, the_folder_is_private_and_failures_answer_the_system_s_reason) {
  ASSERT_TRUE(window::startup_theme::save_startup_theme(env_, "dark").has_value());
  EXPECT_EQ(fs::status(folder()).permissions() & fs::perms::all, fs::perms::owner_all);

  // A folder where the file belongs cannot be replaced, whoever runs the test.
  fs::remove(file());
  fs::create_directory(file());
  const Status saved = window::startup_theme::save_startup_theme(env_, "light");
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "Is a directory");
  EXPECT_TRUE(fs::is_directory(file()));
  EXPECT_FALSE(fs::exists(folder() / "startup-theme.txt.tmp"));
}

}  // namespace
