/*
 * Checks the text that settings_text builds from a ClaudeSettings, which holds two hook commands
 * and the flags auto_mode and has_powershell. One test pins the whole text for a Bash user, a
 * second parses the text for the four flag combinations and inspects the tree, and a third feeds
 * in characters that JSON has to escape. The first two get their commands from for_home and start
 * from the default flags. Positions in the deny list are checked too, so reordering the rules
 * fails here.
 */
#include "lumivar/tool/claude_settings.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace lumivar::tool {
namespace {

// Wraps the script paths in single quotes by plain concatenation, so a home folder with a quote of
// its own would end the quoting early.
ClaudeSettings for_home(std::string_view home) {
  const std::string hooks = std::string(home) + "/.brisvale/lumivar/hooks/";
  return {.block_delete_command = "/bin/sh '" + hooks + "block-delete.sh'",
          .connector_guard_command = "/bin/sh '" + hooks + "connector-guard.sh'"};
}

// The settings of a user whose home folder is "/Users/me", Bash alone.
constexpr std::string_view example_settings =
    R"json({"hooks":{"PreToolUse":[{"hooks":[{"command":"/bin/sh '/Users/me/.brisvale/lumivar/hooks/block-delete.sh'","type":"command"}],"matcher":"Bash|PowerShell"},{"hooks":[{"command":"/bin/sh '/Users/me/.brisvale/lumivar/hooks/connector-guard.sh'","type":"command"}],"matcher":"mcp__.*"}]},"permissions":{"ask":["Bash","Edit","Write","NotebookEdit","WebFetch"],"deny":["Edit(~/.brisvale/**)","Read(~/.brisvale/lumivar/prompts/**)","Read(~/.brisvale/lumivar/hooks/**)","Read(~/.brisvale/lumivar/AGENTS.md)","Read(~/.brisvale/lumivar/CLAUDE.md)","Read(~/.brisvale/lumivar/*.json)","Read(~/.brisvale/lumivar/profiles/**)","Read(~/.brisvale/lumivar/pi-token-budget/**)","Bash(rm *)","Bash(rmdir *)","Bash(del *)","Bash(erase *)","Bash(rd *)","Bash(ri *)","Bash(Remove-Item *)","Bash(unlink *)","Bash(shred *)","Bash(msiexec *)","Bash(*uninstall*)","Bash(*Uninstall*)","Bash(*Remove-AppxPackage*)","Bash(winget remove *)","Bash(winget uninstall *)","Bash(choco uninstall *)"]}})json";

TEST(ClaudeSettings, TheDefaultModeFileForBashIsExactlyThisLine) {
  EXPECT_EQ(settings_text(for_home("/Users/me")), example_settings);
}

// Each mode and tool list: compact, keys sorted at every level (a re-dump of
// the parsed tree, whose objects are sorted maps, gives the same bytes), the
// `ask` list only in the default mode, and the command rules per shell tool.
TEST(ClaudeSettings, ModesAndShellTools) {
  struct Case {
    bool auto_mode;
    bool has_powershell;
    std::vector<std::string> ask;  // empty: no `ask` member
    std::size_t deny_rules;
  };
  const std::vector<std::string> bash_ask{"Bash", "Edit", "Write", "NotebookEdit", "WebFetch"};
  const std::vector<std::string> both_ask{"Bash",  "PowerShell",   "Edit",
                                          "Write", "NotebookEdit", "WebFetch"};
  // The 24 deny rules are 8 path rules (indexes 0 to 7) and 16 Bash command rules (8 to 23).
  // PowerShell adds its own copy of the 16, which gives 40. Auto mode drops the ask list and
  // leaves these counts alone.
  const Case cases[] = {
      {false, false, bash_ask, 24},
      {false, true, both_ask, 40},
      {true, false, {}, 24},
      {true, true, {}, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "auto " << c.auto_mode << " powershell " << c.has_powershell);
    ClaudeSettings settings = for_home("/home/ada");
    settings.auto_mode = c.auto_mode;
    settings.has_powershell = c.has_powershell;
    const std::string text = settings_text(settings);
    // With exceptions off, a text that isn't JSON gives a discarded value, so the case ends in a
    // test failure and not in a throw.
    const nlohmann::json tree = nlohmann::json::parse(text, nullptr, false);
    ASSERT_FALSE(tree.is_discarded());
    EXPECT_EQ(tree.dump(), text);

    EXPECT_EQ(tree["hooks"]["PreToolUse"][0]["matcher"], "Bash|PowerShell");
    EXPECT_EQ(tree["hooks"]["PreToolUse"][1]["matcher"], "mcp__.*");
    const nlohmann::json& permissions = tree["permissions"];
    if (c.ask.empty()) {
      EXPECT_FALSE(permissions.contains("ask"));
    } else {
      EXPECT_EQ(permissions["ask"].get<std::vector<std::string>>(), c.ask);
    }
    const auto deny = permissions["deny"].get<std::vector<std::string>>();
    // Fatal, because the checks below index as far as 39 and would read past the end of a shorter
    // list.
    ASSERT_EQ(deny.size(), c.deny_rules);
    EXPECT_EQ(deny[7], "Read(~/.brisvale/lumivar/pi-token-budget/**)");
    EXPECT_EQ(deny[8], "Bash(rm *)");
    EXPECT_EQ(deny[23], "Bash(choco uninstall *)");
    if (c.has_powershell) {
      // Rule i repeats rule i - 16 under the other tool name: 24 pairs with 8, and both leave "(rm
      // *)" once the tool name is cut off.
      for (std::size_t i = 24; i < 40; ++i) {
        EXPECT_TRUE(deny[i].starts_with("PowerShell(")) << deny[i];
        EXPECT_EQ(deny[i].substr(std::string("PowerShell").size()),
                  deny[i - 16].substr(std::string("Bash").size()));
      }
    }
  }
}

TEST(ClaudeSettings, HookCommandsAreEscapedAsJsonStrings) {
  ClaudeSettings settings;
  // The path holds one real quote and one real backslash. In the JSON text both gain a backslash
  // in front, which is how the raw string below spells them.
  settings.block_delete_command = "/bin/sh '/home/a\"b\\c/x.sh'";
  settings.connector_guard_command = "/bin/sh '/home/caf\xc3\xa9/y.sh'";
  const std::string text = settings_text(settings);
  EXPECT_NE(text.find(R"("command":"/bin/sh '/home/a\"b\\c/x.sh'")"), std::string::npos) << text;
  EXPECT_NE(text.find("\"command\":\"/bin/sh '/home/caf\xc3\xa9/y.sh'\""), std::string::npos)
      << text;
  const nlohmann::json tree = nlohmann::json::parse(text, nullptr, false);
  ASSERT_FALSE(tree.is_discarded());
  EXPECT_EQ(tree["hooks"]["PreToolUse"][0]["hooks"][0]["command"], settings.block_delete_command);
}

}  // namespace
}  // namespace lumivar::tool
