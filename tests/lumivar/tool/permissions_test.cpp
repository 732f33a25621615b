/*
 * Checks the permission flags built for an agent's command line and the scripts and settings files
 * written below a work folder on the way. SafetyFiles hands permissions_in a temporary work folder
 * and a help text, then compares the returned fragment, the files on disk and the parsed settings.
 * SafetyFilesAtHome calls permissions instead, which takes the folder from HOME and the help text
 * from the program on the search path. That route reads process-wide state, so its fixture sets
 * the state up before a test and puts HOME back afterwards.
 */
#include "lumivar/tool/permissions.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lumivar/term/env_path.h"
#include "lumivar/tool/claude_settings.h"
#include "lumivar/tool/help.h"
#include "lumivar/tool/hooks.h"
#include "lumivar/tool/safety_fixture.h"
#include "lumivar/tool/stand_in.h"
#include "support/files.h"

namespace lumivar::tool {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell::Shell;
using tool_test::claude;

// The members are public because lambdas inside the tests reach them through a SafetyFiles
// reference, which protected access would refuse from a derived test class.
class SafetyFiles : public ::testing::Test {
 public:
  fs::path hooks() const { return work_ / "hooks"; }
  fs::path block_delete() const { return hooks() / "block-delete.sh"; }
  fs::path connector_guard() const { return hooks() / "connector-guard.sh"; }
  fs::path safety_settings() const { return work_ / "claude-safety-settings.json"; }
  fs::path protect_settings() const { return work_ / "claude-protect-settings.json"; }

  Result<std::string> prepare(bool auto_mode, std::optional<std::string_view> help = std::nullopt,
                              Shell shell = Shell::bash) {
    // The work folder is read at the call, so a test can point work_ elsewhere before it calls
    // prepare.
    return permissions_in(claude, auto_mode, shell, work_, help);
  }

  // Every file below the work folder, for "nothing else was written".
  std::vector<fs::path> files() const {
    std::vector<fs::path> out;
    // A missing work folder, or a file standing in its place, gives an empty list; the iterator
    // below would throw on either.
    if (!fs::is_directory(work_)) return out;
    for (const auto& entry : fs::recursive_directory_iterator(work_)) {
      // Folders are left out, so an obstructing folder named like a script does not count as a
      // written file.
      if (entry.is_regular_file()) out.push_back(fs::relative(entry.path(), work_));
    }
    // Directory iteration has no fixed order, and the tests compare the list as a whole.
    std::sort(out.begin(), out.end());
    return out;
  }

  test_support::TempDir dir_{"bv-tool-permissions"};
  // Needs dir_ declared before it, since members are initialised in that order. The folder itself
  // is not created here, so the code under test has to create it.
  fs::path work_ = dir_.path() / "lumivar";
};

TEST_F(SafetyFiles, CodexAndPiGetNoFlagsAndNoFiles) {
  for (const Connector connector : {tool_test::codex, tool_test::pi}) {
    for (const bool auto_mode : {false, true}) {
      const auto fragment = permissions_in(connector, auto_mode, Shell::bash, work_, std::nullopt);
      ASSERT_TRUE(fragment.has_value()) << fragment.error();
      // No flags is a success with an empty string, not an error.
      EXPECT_EQ(*fragment, "");
      EXPECT_FALSE(fs::exists(work_));
      // The real work folder is never asked for either.
      const auto direct = permissions(connector, auto_mode, Shell::bash);
      ASSERT_TRUE(direct.has_value());
      EXPECT_EQ(*direct, "");
    }
  }
}

TEST_F(SafetyFiles, TheDefaultModeWritesTheScriptsAndTheSafetySettings) {
  const auto fragment = prepare(false);
  ASSERT_TRUE(fragment.has_value()) << fragment.error();
  EXPECT_EQ(*fragment,
            " --permission-mode default --settings '" + safety_settings().string() + "'");
  // Comparing the whole list also shows that no temporary file stays behind and that the protect
  // settings are not written in this mode.
  EXPECT_EQ(files(), (std::vector<fs::path>{"claude-safety-settings.json", "hooks/block-delete.sh",
                                            "hooks/connector-guard.sh"}));
  EXPECT_EQ(test_support::read_file(block_delete()), block_delete_script());
  EXPECT_EQ(test_support::read_file(connector_guard()), connector_guard_script());
  // The expected text comes from the same builder with the inputs spelled out; has_powershell is
  // false because prepare was given no help text.
  EXPECT_EQ(test_support::read_file(safety_settings()),
            settings_text({.auto_mode = false,
                           .has_powershell = false,
                           .block_delete_command = hook_command(block_delete()),
                           .connector_guard_command = hook_command(connector_guard())}));
}

TEST_F(SafetyFiles, TheAutoModeWritesTheProtectSettingsBesideTheOther) {
  // The default mode runs first so that its settings file exists when the auto mode writes. The
  // checks at the end then show that the second call did not overwrite it.
  ASSERT_TRUE(prepare(false).has_value());
  const auto fragment = prepare(true);
  ASSERT_TRUE(fragment.has_value()) << fragment.error();
  EXPECT_EQ(*fragment, " --permission-mode auto --settings '" + protect_settings().string() + "'");
  const nlohmann::json protect = safety_test::read_settings(protect_settings());
  ASSERT_FALSE(protect.is_discarded());
  EXPECT_FALSE(protect["permissions"].contains("ask"));
  // The deny list has the same 24 rules as the default mode has without a help text; the auto mode
  // drops the ask list, not the denials.
  EXPECT_EQ(protect["permissions"]["deny"].size(), 24u);
  const nlohmann::json safety = safety_test::read_settings(safety_settings());
  ASSERT_FALSE(safety.is_discarded());
  EXPECT_TRUE(safety["permissions"].contains("ask"));
}

TEST_F(SafetyFiles, PowerShellInTheHelpTextAddsItsRules) {
  struct Case {
    std::optional<std::string_view> help;
    std::size_t deny_rules;
    bool powershell_asked;
  };
  // The word PowerShell in the help text adds 16 deny rules, taking 24 to 40. The match respects
  // case, so the last row stays at 24.
  const Case cases[] = {
      {std::nullopt, 24, false},
      {"Usage: claude [options]\n  --allowedTools  e.g. \"Bash(git:*) PowerShell\"\n", 40, true},
      {"Usage: claude [options]\n", 24, false},
      {"tools: powershell (lower case does not count)", 24, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.help.value_or("(no help)"));
    ASSERT_TRUE(prepare(false, c.help).has_value());
    const nlohmann::json settings = safety_test::read_settings(safety_settings());
    ASSERT_FALSE(settings.is_discarded());
    EXPECT_EQ(settings["permissions"]["deny"].size(), c.deny_rules);
    EXPECT_EQ(settings["permissions"]["ask"][1] == "PowerShell", c.powershell_asked);
    // The hook matcher names both tools in each row, whether or not the help text mentions
    // PowerShell.
    EXPECT_EQ(settings["hooks"]["PreToolUse"][0]["matcher"], "Bash|PowerShell");
  }
}

TEST_F(SafetyFiles, TheSettingsPathIsQuotedForTheTabsShellAndTheHooksAlwaysForSh) {
  // The folder name holds a single quote and a backslash, the two characters that the shells below
  // treat differently inside quotes.
  work_ = dir_.path() / "a'b\\c";
  const std::string base = dir_.path().string() + "/";
  const std::string file = "/claude-safety-settings.json";
  struct Case {
    Shell shell;
    std::string quoted;
  };
  // For a'b\c the POSIX shells close the quote, add \' and open it again, and leave the backslash
  // alone. Fish escapes both characters inside the quotes, PowerShell doubles the quote, and cmd
  // uses double quotes, in which neither needs a change.
  const Case cases[] = {
      {Shell::bash, "'" + base + "a'\\''b\\c" + file + "'"},
      {Shell::zsh, "'" + base + "a'\\''b\\c" + file + "'"},
      {Shell::gitbash, "'" + base + "a'\\''b\\c" + file + "'"},
      {Shell::fish, "'" + base + "a\\'b\\\\c" + file + "'"},
      {Shell::powershell, "'" + base + "a''b\\c" + file + "'"},
      {Shell::pwsh, "'" + base + "a''b\\c" + file + "'"},
      {Shell::cmd, "\"" + base + "a'b\\c" + file + "\""},
  };
  // The hook commands name /bin/sh themselves, so their paths keep the POSIX quoting even when the
  // tab runs fish or cmd. The quote opened here is closed by the script names appended below.
  const std::string hooks_quoted = "/bin/sh '" + base + "a'\\''b\\c/hooks/";
  for (const Case& c : cases) {
    SCOPED_TRACE(shell::label(c.shell));
    const auto fragment = prepare(false, std::nullopt, c.shell);
    ASSERT_TRUE(fragment.has_value()) << fragment.error();
    EXPECT_EQ(*fragment, " --permission-mode default --settings " + c.quoted);
    const nlohmann::json settings = safety_test::read_settings(safety_settings());
    ASSERT_FALSE(settings.is_discarded());
    EXPECT_EQ(safety_test::hook_command_of(settings, 0), hooks_quoted + "block-delete.sh'");
    EXPECT_EQ(safety_test::hook_command_of(settings, 1), hooks_quoted + "connector-guard.sh'");
  }
}

TEST_F(SafetyFiles, FilesAlreadyRightAreNotWrittenAgain) {
  ASSERT_TRUE(prepare(false).has_value());
  // The order matters: old_times is filled in step with this array and read by index further down,
  // with 0 the delete script, 1 the connector script and 2 the settings.
  const fs::path all[] = {block_delete(), connector_guard(), safety_settings()};
  std::vector<fs::file_time_type> old_times;
  for (const fs::path& path : all) {
    // Going back a full hour makes a rewrite show even where file times are coarse.
    old_times.push_back(fs::last_write_time(path) - 1h);
    fs::last_write_time(path, old_times.back());
  }

  const auto again = prepare(false);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, " --permission-mode default --settings '" + safety_settings().string() + "'");
  for (std::size_t i = 0; i < std::size(all); ++i) {
    EXPECT_EQ(fs::last_write_time(all[i]), old_times[i]) << all[i];
  }

  // A changed file is put right; the others stay as they were.
  test_support::write_file(connector_guard(), "#!/bin/sh\nexit 0\n");
  // Writing the wrong content has just renewed the time. Setting it back lets the later inequality
  // prove that prepare rewrote the file.
  fs::last_write_time(connector_guard(), old_times[1]);
  ASSERT_TRUE(prepare(false).has_value());
  EXPECT_EQ(test_support::read_file(connector_guard()), connector_guard_script());
  EXPECT_NE(fs::last_write_time(connector_guard()), old_times[1]);
  EXPECT_EQ(fs::last_write_time(block_delete()), old_times[0]);
  EXPECT_EQ(fs::last_write_time(safety_settings()), old_times[2]);

  // A changed help text rewrites the settings only.
  ASSERT_TRUE(prepare(false, "PowerShell").has_value());
  // The tool list goes into the settings text but not into the scripts, so their times must stay
  // the same.
  EXPECT_NE(fs::last_write_time(safety_settings()), old_times[2]);
  EXPECT_EQ(fs::last_write_time(block_delete()), old_times[0]);
}

TEST_F(SafetyFiles, AFailureStopsAtItsStepAndKeepsWhatWasWritten) {
  struct Case {
    std::string_view what;
    // Obstacle and message are functions of the fixture because both depend on the temporary
    // folder's path.
    std::function<void(const SafetyFiles&)> obstruct;
    std::function<std::string(const SafetyFiles&)> error;
    std::vector<fs::path> left;  // the files below the work folder afterwards
  };
  // A non-empty folder where a file should be: the rename over it fails.
  const auto folder_at = [](const fs::path& path) { fs::create_directories(path / "inside"); };
  // The rows follow the order of the steps: work folder, hooks folder, delete script, connector
  // script, settings. So each list of remaining files is what the earlier steps had finished. In
  // the second row, "hooks" is the obstructing file itself.
  const Case cases[] = {
      {"the work folder",
       [](const SafetyFiles& t) { test_support::write_file(t.work_, "in the way"); },
       [](const SafetyFiles& t) { return "create " + t.work_.string() + ": File exists"; },
       {}},
      {"the hooks folder",
       [](const SafetyFiles& t) {
         fs::create_directories(t.work_);
         test_support::write_file(t.hooks(), "in the way");
       },
       [](const SafetyFiles& t) { return "create " + t.hooks().string() + ": File exists"; },
       {"hooks"}},
      {"the safety check",
       [&](const SafetyFiles& t) { folder_at(t.block_delete()); },
       [](const SafetyFiles&) {
         return std::string("Couldn't prepare Claude's safety check: Is a directory");
       },
       {}},
      {"the connector check",
       [&](const SafetyFiles& t) { folder_at(t.connector_guard()); },
       [](const SafetyFiles&) {
         return std::string("Couldn't prepare Claude's connector check: Is a directory");
       },
       {"hooks/block-delete.sh"}},
      {"the safety settings",
       [&](const SafetyFiles& t) { folder_at(t.safety_settings()); },
       [](const SafetyFiles&) {
         return std::string("Couldn't prepare Claude's safety settings: Is a directory");
       },
       {"hooks/block-delete.sh", "hooks/connector-guard.sh"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the obstacle and files of the row before, whether the work folder was a folder or a
    // plain file.
    fs::remove_all(work_);
    c.obstruct(*this);
    const auto fragment = prepare(false);
    ASSERT_FALSE(fragment.has_value());
    EXPECT_EQ(fragment.error(), c.error(*this));
    EXPECT_EQ(files(), c.left);
    // In the first two rows hooks is absent or a plain file, and iterating over it would throw.
    if (fs::is_directory(hooks())) {
      for (const auto& entry : fs::directory_iterator(hooks())) {
        // A script is written under a temporary .tmp name and then renamed, so a failed rename has
        // to remove that file too.
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
      }
    }
  }
}

// The work folder of the real entry point lies in the home folder, and the
// tool list comes from the installed Claude Code's help text.
class SafetyFilesAtHome : public ::testing::Test {
 public:
  // The help cache is cleared after the search path changes, so a help text read for an earlier
  // test cannot decide the rules here.
  void SetUp() override {
    // The value is copied because the setenv call that follows may invalidate the pointer from
    // getenv.
    if (const char* home = std::getenv("HOME")) saved_home_ = home;
    ::setenv("HOME", home_.path().c_str(), 1);
    env_path::login::store(std::string("/usr/bin:/bin"));
    set_search_path_for_test(programs_.path().string());
    help_cache::clear_for_test();
  }
  // HOME is removed again if it was not set before, rather than left as an empty variable, which
  // programs can tell apart.
  void TearDown() override {
    if (saved_home_) {
      ::setenv("HOME", saved_home_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
    set_search_path_for_test("");
    help_cache::clear_for_test();
  }

  test_support::TempDir home_{"bv-tool-home"};
  test_support::TempDir programs_{"bv-tool-programs"};
  // Empty when HOME was not set at all.
  std::optional<std::string> saved_home_;
};

TEST_F(SafetyFilesAtHome, WritesIntoTheWorkFolderWithTheInstalledTools) {
  // The script prints the same text whatever its arguments are, and names PowerShell so that the
  // larger rule set is expected.
  tool_test::write_script(programs_.path(), "claude",
                          "echo 'Usage: claude'; echo 'Tools: Bash, PowerShell'");
  const auto fragment = permissions(claude, true, Shell::bash);
  ASSERT_TRUE(fragment.has_value()) << fragment.error();
  const fs::path work = home_.path() / ".brisvale" / "lumivar";
  EXPECT_EQ(*fragment, " --permission-mode auto --settings '" +
                           (work / "claude-protect-settings.json").string() + "'");
  const nlohmann::json settings = safety_test::read_settings(work / "claude-protect-settings.json");
  ASSERT_FALSE(settings.is_discarded());
  // The count of 40 can come about only if the help text was read from the installed script.
  EXPECT_EQ(settings["permissions"]["deny"].size(), 40u);
  EXPECT_EQ(test_support::read_file(work / "hooks" / "block-delete.sh"), block_delete_script());
}

// Nothing is installed in programs_, so there is no help text to read. That is not an error: the
// settings are still written, with the 24 rules of the case without help.
TEST_F(SafetyFilesAtHome, WithoutClaudeCodeInstalledOnlyBashGetsRules) {
  const auto fragment = permissions(claude, false, Shell::bash);
  ASSERT_TRUE(fragment.has_value()) << fragment.error();
  const nlohmann::json settings = safety_test::read_settings(
      home_.path() / ".brisvale" / "lumivar" / "claude-safety-settings.json");
  ASSERT_FALSE(settings.is_discarded());
  EXPECT_EQ(settings["permissions"]["deny"].size(), 24u);
}

}  // namespace
}  // namespace lumivar::tool
