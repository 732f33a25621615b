/*
 * Checks the two hook scripts that Claude Code runs before a tool call, first as exact bytes and
 * then by running them. The HookRuns fixture has permissions_in write a settings file, reads the
 * hook commands back out of it and runs those, so the settings, the quoting and the scripts are
 * tested together. Tests build the JSON of a tool call, pass it to run_hook and compare exit
 * status, output and error text. The two scripts answer differently: block-delete refuses through
 * its exit status, while connector-guard exits with 0 and prints its decision as JSON.
 */
#include "lumivar/tool/hooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/crypto.h"
#include "core/json.h"
#include "lumivar/tool/claude_settings.h"
#include "lumivar/tool/permissions.h"
#include "lumivar/tool/safety_fixture.h"
#include "lumivar/tool/stand_in.h"
#include "support/files.h"

namespace lumivar::tool {
namespace {

using safety_test::run_hook;

// Claude Code runs these files as they are, so every byte counts: the digests
// are of the scripts' reference texts.
TEST(HookScripts, AreTheReferenceTextsByteForByte) {
  // The size is compared before the digest because it says more on failure: a digest mismatch
  // doesn't tell whether bytes were added, lost or changed.
  EXPECT_EQ(block_delete_script().size(), 869u);
  EXPECT_EQ(core::crypto::sha256_hex(block_delete_script()),
            "8c747d682c4922c58569ab34bb10e5a4c4a7bbb6e2e50f1da0910d20f4ba018c");
  EXPECT_EQ(connector_guard_script().size(), 1598u);
  EXPECT_EQ(core::crypto::sha256_hex(connector_guard_script()),
            "4031dbda08dd0c53e983f40fc61fd7ade30326d6a1a7724d47cbbc49726b7848");
}

TEST(HookCommand, QuotesThePathForAPosixShell) {
  struct Case {
    std::string_view path, command;
  };
  // Within single quotes a shell takes everything literally except the quote itself, so a quote is
  // written as '\'' (close, escaped quote, reopen). Two quotes in a row give that sequence twice,
  // while spaces, $ and the single backslash before d stay as they are.
  const Case cases[] = {
      {"/Users/me/.brisvale/lumivar/hooks/block-delete.sh",
       "/bin/sh '/Users/me/.brisvale/lumivar/hooks/block-delete.sh'"},
      {"/home/o'brien/x.sh", R"(/bin/sh '/home/o'\''brien/x.sh')"},
      {"/home/''/x.sh", R"(/bin/sh '/home/'\'''\''/x.sh')"},
      {"/home/a b$c\\d/x.sh", R"(/bin/sh '/home/a b$c\d/x.sh')"},
  };
  for (const Case& c : cases) EXPECT_EQ(hook_command(c.path), c.command);
}

// The scripts as Claude Code runs them: the hook commands of a settings file
// written into a work folder whose path needs quoting.
class HookRuns : public ::testing::Test {
 protected:
  // The folder name holds a quote, a space and $HOME. If the commands in the settings were quoted
  // wrongly, the shell would not find the scripts and the tests of this fixture would fail.
  void SetUp() override {
    const std::filesystem::path work = dir_.path() / "it's $HOME";
    const auto fragment =
        permissions_in(tool_test::claude, false, shell::Shell::bash, work, std::nullopt);
    // A fatal failure in SetUp keeps the test body from running, so no test starts with empty hook
    // commands.
    ASSERT_TRUE(fragment.has_value()) << fragment.error();
    const nlohmann::json settings = safety_test::read_settings(work / safety_settings_name);
    ASSERT_FALSE(settings.is_discarded());
    // The index is the position in PreToolUse: 0 is the shell hook and 1 the connector hook, so
    // the order in the settings file matters here.
    block_delete_ = safety_test::hook_command_of(settings, 0);
    connector_guard_ = safety_test::hook_command_of(settings, 1);
  }

  test_support::TempDir dir_{"bv-tool-hooks"};
  std::string block_delete_;
  std::string connector_guard_;
};

// A shell tool call as Claude Code sends it; the command is JSON-escaped.
std::string shell_call(std::string_view command) {
  core::json::Writer out;
  out.begin_object();
  out.key("session_id");
  out.string("abc");
  out.key("hook_event_name");
  out.string("PreToolUse");
  out.key("tool_name");
  out.string("Bash");
  out.key("tool_input");
  out.begin_object();
  out.key("command");
  out.string(command);
  out.key("description");
  out.string("run it");
  out.end_object();
  out.end_object();
  return out.take();
}

constexpr std::string_view blocked_notice =
    "Deleting files or folders, uninstalling apps and touching Brisvales files arent allowed in "
    "Brisvale. This command was blocked.\n";

TEST_F(HookRuns, BlockDeleteRefusesDeletingUninstallingAndTheOwnFolder) {
  struct Case {
    std::string_view command;
    bool blocked;
  };
  // A deleting word counts where a command can start: at the beginning, or after ;, &&, |, ( or a
  // line feed. So "ls; rmdir old" is blocked, while "git rm file" and "grep -r rmdir docs" pass.
  // The word must also end there, which lets "rmate" and "-deleted" through. Letter case is
  // ignored, as "RM" and ".BRISVALE" show, and a mention of the own folder blocks even a plain
  // read.
  const Case cases[] = {
      {"rm -rf build", true},
      {"RM notes.txt", true},
      {"ls; rmdir old", true},
      {"make && del out.txt", true},
      {"(cd x; unlink y)", true},
      {"ls\nshred secret", true},  // a line feed escaped in the JSON
      {"rm", true},
      {"rm.exe x", true},
      {"msiexec.exe /x app.msi", true},
      {"echo \"quoted\"; rm x", true},  // escaped quotes do not end the command
      {"brew uninstall wget", true},
      {"winget  remove app", true},
      {"npm uninstall left-pad", true},
      {"C:\\App\\unins001.exe /SILENT", true},
      {"cat list | xargs echo | ri", true},
      {"python3 -c 'import shutil; shutil.rmtree (\"x\")'", true},
      {"python3 -c 'import os; os.remove(\"x\")'", true},
      {"node -e 'fs.unlinkSync(p)'", true},
      {"[System.IO.File]::Delete('x')", true},
      {"find . -name x -delete", true},
      {"cat ~/.brisvale/lumivar/CLAUDE.md", true},
      {"ls /home/me/.BRISVALE/", true},
      {"git rm file", false},
      {"ls -la", false},
      {"rmate notes.txt", false},
      {"grep -r rmdir docs", false},
      {"echo remove the old files", false},
      {"find . -deleted", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const safety_test::HookRun run = run_hook(block_delete_, shell_call(c.command));
    EXPECT_EQ(run.out, "");
    if (c.blocked) {
      // For a PreToolUse hook Claude Code takes exit status 2 as a refusal and reads the reason
      // from the error stream, so both are part of the contract.
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.err, blocked_notice);
    } else {
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, "");
    }
  }
}

// Without a command to look at, the script exits with 0 and prints nothing. Empty input and input
// that isn't JSON are treated the same way.
TEST_F(HookRuns, BlockDeleteLetsACallWithoutACommandThrough) {
  for (const std::string_view input :
       {R"({"tool_name":"Bash","tool_input":{}})", "", "not json at all"}) {
    SCOPED_TRACE(input);
    const safety_test::HookRun run = run_hook(block_delete_, input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
  }
}

// An MCP tool call as Claude Code sends it; `extra_input` lands inside
// tool_input.
std::string mcp_call(std::string_view mode, std::string_view tool,
                     std::string_view extra_input = "") {
  std::string out = R"({"session_id":"abc","transcript_path":"/t.jsonl",)";
  // An empty mode leaves the member out altogether instead of writing an empty string.
  if (!mode.empty()) out += R"("permission_mode":")" + std::string(mode) + "\",";
  // The extra text follows the member "id" directly, so it has to bring its own leading comma. It
  // comes after the real permission_mode, and the tests of the mode's place rely on that order.
  out += R"("hook_event_name":"PreToolUse","tool_name":")" + std::string(tool) +
         R"(","tool_input":{"id":"7")" + std::string(extra_input) + "}}";
  return out;
}

constexpr std::string_view ask_decision =
    R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"ask","permissionDecisionReason":"Brisvale keeps connectors read-only. This action can change something: allow it only if you asked for it."}})";
constexpr std::string_view allow_decision =
    R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"allow","permissionDecisionReason":"Read-only connector action."}})";

TEST_F(HookRuns, ConnectorGuardLetsReadsThroughAndAsksBeforeChanges) {
  struct Case {
    std::string_view mode, tool;
    std::string_view printed;  // "" : nothing printed
    std::string_view extra_input = "";
  };
  // The action's words decide. A read such as listItems prints nothing in default mode and an
  // allow decision in auto mode; search and download_file print nothing even in auto mode; unknown
  // words such as frobnicate lead to a question in both. Names are split at underscores and
  // capitals, so getAndDeleteMessage contains the write word Delete. A permission_mode inside
  // tool_input is ignored: if it counted, the last two cases would print the allow decision.
  const Case cases[] = {
      {"default", "mcp__tracker__createIssue", ask_decision},
      {"auto", "mcp__tracker__createIssue", ask_decision},
      {"plan", "mcp__tracker__createIssue", ask_decision},
      {"default", "mcp__tracker__listItems", ""},
      {"auto", "mcp__tracker__listItems", allow_decision},
      {"default", "mcp__docs__search", ""},
      {"auto", "mcp__docs__search", ""},
      {"auto", "mcp__drive__download_file", ""},
      {"default", "mcp__x__frobnicate", ask_decision},
      {"auto", "mcp__x__frobnicate", ask_decision},
      // A write word wins over read and own words.
      {"auto", "mcp__mail__getAndDeleteMessage", ask_decision},
      {"default", "mcp__docs__search_and_replace", ask_decision},
      {"auto", "mcp__github__get_pull_request_status", allow_decision},
      {"auto", "mcp__github__getV2Status", allow_decision},
      // Only the last "__" part names the action.
      {"auto", "mcp__list__frobnicate", ask_decision},
      // The mode is read before tool_input only.
      {"", "mcp__tracker__listItems", "", R"(,"permission_mode":"auto")"},
      {"default", "mcp__tracker__listItems", "", R"(,"permission_mode":"auto")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.tool);
    const safety_test::HookRun run =
        run_hook(connector_guard_, mcp_call(c.mode, c.tool, c.extra_input));
    // The status is 0 even when the script wants a question asked, because the decision travels in
    // the printed JSON.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.printed);
    EXPECT_EQ(run.err, "");
  }
}

// With no tool name there is nothing to recognise as a read, so the guard asks. This is the
// opposite of block-delete, which stays silent on input it can't use.
TEST_F(HookRuns, ConnectorGuardAsksWhenTheInputNamesNoTool) {
  const safety_test::HookRun run = run_hook(connector_guard_, "{}");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, ask_decision);
}

}  // namespace
}  // namespace lumivar::tool
