/*
 * Checks the desktop entry that starts the program with the session: how its Exec line is quoted,
 * what the file contains, and how enabling and disabling change the disk. The text functions are
 * compared with literal results, while the tests that write work in temporary folders. An
 * Autostart object is created from a folder, an executable and its arguments, and then enable(),
 * disable() and is_enabled() act on the one file at entry_path().
 */
#include "platform/desktop/autostart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/env.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
namespace autostart = platform::desktop::autostart;

TEST(autostart, exec_line_quoting) {
  struct Case {
    std::string executable;
    std::vector<std::string> args;
    std::optional<std::string> exec;  // as written in the file; none: refused
  };
  // The expected text is what stands in the file, after two rounds of escaping. In a quoted
  // argument a dollar sign becomes \$, and the string rules of desktop files then double the
  // backslash to give \\$; a single backslash thus ends up as four. A percent sign is doubled
  // because it would start a field code, and an empty argument must be written as "" or it would
  // vanish. Line breaks, tabs and invalid UTF-8 are refused.
  const Case cases[] = {
      {"/opt/brisvale/brisvale", {"--autostart"}, "/opt/brisvale/brisvale --autostart"},
      {"/opt/my apps/brisvale", {"--autostart"}, R"("/opt/my apps/brisvale" --autostart)"},
      {"/opt/a$b/brisvale", {}, R"("/opt/a\\$b/brisvale")"},
      {"/opt/a\\b/brisvale", {}, R"("/opt/a\\\\b/brisvale")"},
      {"/opt/a\"b/brisvale", {}, R"("/opt/a\\"b/brisvale")"},
      {"/opt/a`b/brisvale", {}, R"("/opt/a\\`b/brisvale")"},
      {"/opt/it's/brisvale", {}, R"("/opt/it's/brisvale")"},
      {"/opt/50%/brisvale", {"--autostart"}, "/opt/50%%/brisvale --autostart"},
      {"/opt/brisvale/brisvale", {""}, R"(/opt/brisvale/brisvale "")"},
      {"/opt/éclair/brisvale", {}, "/opt/éclair/brisvale"},
      {"/opt/a\nb/brisvale", {}, std::nullopt},
      {"/opt/brisvale/brisvale", {"--x\ty"}, std::nullopt},
      {"/opt/\xff/brisvale", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.executable);
    const Result<std::string> got = autostart::exec_line(c.executable, c.args);
    // Stops before the value is read if one side has a result and the other does not.
    ASSERT_EQ(got.has_value(), c.exec.has_value()) << (got ? *got : got.error());
    if (c.exec) {
      EXPECT_EQ(*got, *c.exec);
    }
  }
}

TEST(autostart, entry_text) {
  // The folder decides only where the entry is stored and does not appear in its text.
  const Result<std::string> text = autostart::entry_text({.autostart_dir = "/unused",
                                                          .executable = "/opt/brisvale/brisvale",
                                                          .args = {"--autostart"}});
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text,
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Version=1.0\n"
            "Name=Brisvale\n"
            "Exec=/opt/brisvale/brisvale --autostart\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
}

TEST(autostart, written_entries_pass_desktop_file_validate) {
  const std::string executables[] = {
      "/opt/brisvale/brisvale",
      "/home/user/my apps/brisvale",
      "/home/user/odd $dir `x` \"q\" \\ 100%/brisvale",
      "/home/user/éclair/brisvale",
  };
  for (const std::string& exe : executables) {
    SCOPED_TRACE(exe);
    test_support::TempDir config("autostart-validate");
    auto entry = autostart::Autostart::create(
        {.autostart_dir = config.path() / "autostart", .executable = exe, .args = {"--autostart"}});
    ASSERT_TRUE(entry.has_value()) << entry.error();
    ASSERT_TRUE((*entry)->enable().has_value());
    // The executable's odd characters are inside the file and not in its name, so single quotes
    // are enough for the shell.
    const std::string quoted = "'" + (*entry)->entry_path().string() + "'";
    // The validator's error output is merged in, and silence means that it found nothing to
    // report.
    EXPECT_EQ(test_support::command_output("desktop-file-validate " + quoted + " 2>&1"), "");
  }
}

TEST(autostart, enable_disable_and_ask) {
  test_support::TempDir config("autostart");
  const fs::path dir = config.path() / "autostart";
  auto created = autostart::Autostart::create(
      {.autostart_dir = dir, .executable = "/opt/brisvale/brisvale", .args = {"--autostart"}});
  ASSERT_TRUE(created.has_value());
  // A reference into the object that `created` owns, valid as long as that stays in place.
  autostart::Autostart& entry = **created;
  EXPECT_EQ(entry.entry_path(), dir / "io.brisvale.brisvale.desktop");

  EXPECT_EQ(entry.is_enabled(), false);
  ASSERT_TRUE(entry.enable().has_value());
  EXPECT_EQ(entry.is_enabled(), true);
  // The folder is created private; the entry is readable by the session.
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: the owner alone may enter the
  // folder, while the entry itself is 0644.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(entry.entry_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // Written atomically: nothing else is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  // Enabling again writes again.
  test_support::write_file(entry.entry_path(), "stale");
  // Enabling does not stop at finding a file already there; the stale content has to be replaced
  // by a full entry.
  ASSERT_TRUE(entry.enable().has_value());
  EXPECT_TRUE(test_support::read_file(entry.entry_path()).starts_with("[Desktop Entry]\n"));

  ASSERT_TRUE(entry.disable().has_value());
  EXPECT_EQ(entry.is_enabled(), false);
  // Disabling twice is an error and not a silent success, so a caller who does not care has to ask
  // is_enabled() first or accept the failure.
  const Status again = entry.disable();
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(),
            "cannot remove " + entry.entry_path().string() + ": No such file or directory");
}

TEST(autostart, an_existing_autostart_folder_keeps_its_mode) {
  test_support::TempDir config("autostart");
  const fs::path dir = config.path() / "autostart";
  // The mode is then set with chmod, since the one given at creation depends on the umask. 0755
  // differs from the 0700 of a folder that enable() creates, so a change would show.
  fs::create_directories(dir);
  ::chmod(dir.c_str(), 0755);
  auto entry = autostart::Autostart::create({.autostart_dir = dir, .executable = "/opt/b/b"});
  ASSERT_TRUE((*entry)->enable().has_value());
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST(autostart, create_refuses_what_cannot_be_an_entry) {
  // Both errors are reported by create(), before anything is written. A bare program name is
  // refused, as is an empty folder.
  EXPECT_EQ(
      autostart::Autostart::create({.autostart_dir = "/tmp/x", .executable = "brisvale"}).error(),
      "the executable's path is not absolute");
  EXPECT_EQ(autostart::Autostart::create({.autostart_dir = "", .executable = "/opt/b/b"}).error(),
            "no autostart folder");
}

TEST(autostart, default_folder_follows_xdg_config_home) {
  // XDG_CONFIG_HOME is used directly when it is set; otherwise the folder is .config below HOME.
  EXPECT_EQ(autostart::default_dir(core::env::FakeEnv{{"XDG_CONFIG_HOME", "/x/config"}}),
            fs::path("/x/config/autostart"));
  EXPECT_EQ(autostart::default_dir(core::env::FakeEnv{{"HOME", "/home/u"}}),
            fs::path("/home/u/.config/autostart"));
}

}  // namespace
